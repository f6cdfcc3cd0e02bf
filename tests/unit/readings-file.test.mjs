// Readings files: the three readings of a cell, header names, the comment
// strip, the single-file plan, the general parser and dimension detection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  leadingNumber, isFullCellNumber, leadingInteger, findValueColumn, stripComment, prepareLines, planLoad,
  parseNums, extractColNums, detectDimsFromCSV, trimmedCells,
} from '../../ui/import/readings-file.js';

test('the three readings of a cell', () => {
  // cell, leading number, full-cell number?, leading integer
  const cases = [
    ['12.5%', 12.5, false, 12],
    ['33 wet', 33, false, 33],
    ['  -4.25e1x', -42.5, false, -4],
    ['+.5', 0.5, true, NaN],
    ['5.', 5, true, 5],
    ['1e3', 1000, true, 1],
    ['1e', 1, false, 1],
    ['1E+2', 100, true, 1],
    ['3.7', 3.7, true, 3],
    ['0x1A', 0, true, 26],
    ['-0x1A', -0, false, -26],
    ['0b101', 0, true, 0],
    ['0o17', 0, true, 0],
    ['1_000', 1, false, 1],
    ['.', NaN, false, NaN],
    ['-', NaN, false, NaN],
    ['abc', NaN, false, NaN],
    ['', NaN, true, NaN],
    ['   ', NaN, true, NaN],
    [' 12 ', 12, true, 12],
    ['"12"', NaN, false, NaN],
    ["'12'", NaN, false, NaN],
    ['\uFEFF12', 12, true, 12],
    ['\u00A0\u200312.25', 12.25, true, 12],
    ['12;13', 12, false, 12],
    ['12 13', 12, false, 12],
    // not finite: no reading, though the header test still sees a number
    ['Infinity', NaN, true, NaN],
    ['-Infinity', NaN, true, NaN],
    ['1e400', NaN, true, 1],
    ['9'.repeat(400), NaN, true, Infinity],
    ['12345678901234567', 12345678901234568, true, 12345678901234568],
    ['-007.50', -7.5, true, -7],
  ];
  for (const [cell, num, full, int] of cases) {
    assert.ok(Object.is(leadingNumber(cell), num), `leading number of ${JSON.stringify(cell)}: ${leadingNumber(cell)}`);
    assert.equal(isFullCellNumber(cell), full, `full-cell number ${JSON.stringify(cell)}`);
    assert.ok(Object.is(leadingInteger(cell), int), `leading integer of ${JSON.stringify(cell)}: ${leadingInteger(cell)}`);
  }
});

test('decimals read to the same double the platform gives the same text', () => {
  let seed = 12345;
  const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let i = 0; i < 20000; i++) {
    const digits = 1 + Math.floor(rnd() * 18);
    let s = '';
    for (let d = 0; d < digits; d++) s += Math.floor(rnd() * 10);
    const point = Math.floor(rnd() * (digits + 1));
    const text = (rnd() < 0.3 ? '-' : '') + s.slice(0, point) + '.' + s.slice(point);
    assert.ok(Object.is(leadingNumber(text), parseFloat(text)), text);
  }
});

test('the value column: the first name of the priority list wins, the leftmost cell bearing it', () => {
  const cases = [
    [['Layer', 'Row', 'Position', 'Value'], 3],
    [['MC %'], 0],
    [['M.C.'], 0],
    [['Moisture (%)'], 0],
    [['Moisture Content'], -1],
    [['Value 1'], -1],
    [['Moisture', 'Value'], 1],
    [['Value', 'Moisture'], 0],
    [['Value', 'VALUE'], 0],
    [['reading', 'mc'], 1],
    [['val', 'measurement'], 1],
    [['"Value"'], 0],
    [['Values'], -1],
    [[''], -1],
  ];
  for (const [cells, col] of cases) assert.equal(findValueColumn(cells), col, cells.join('|'));
});

test('the comment strip keeps the cells up to the last number and cuts that one after it', () => {
  const cases = [
    ['11,22,33  — row 1 (front)', '11,22,33'],
    ['1,1,1,12.5,ok', '1,1,1,12.5'],
    ['1,A,12.5', '1,A,12.5'],
    ['12.5%', '12.5'],
    ['1\t2\t3 wet', '1,2,3'],
    ['1,,2', '1,2'],
    [',1,x', ',1'],
    [',,1,2', ',1,2'],
    ['1\t\t2\t3', '1,2,3'],
    ['1,\t2,,\t,3 dry', '1,2,3'],
    ['A\t1,2', 'A,1,2'],
    ['Layer,Row,Position,Value', 'Layer,Row,Position,Value'],
    ['no numbers, here\t', 'no numbers, here\t'],
    ['1,Infinity', '1'],
  ];
  for (const [line, out] of cases) assert.equal(stripComment(line), out, line);
  assert.deepEqual(prepareLines('\uFEFF  a,b \r\n\r\n 1,2 wet\r\n\t\n'), ['a,b', '1,2']);
});

const HDR = 'Layer,Row,Position,Value';

test('a single-file load: what each kind of file comes to', () => {
  // text, expected plan: 'empty', 'pick', or [readings, dims or null]
  const cases = [
    ['empty text', '', 'empty'],
    ['blank lines only', '\n  \r\n\t\n\u00A0', 'empty'],
    ['a byte-order mark only', '\uFEFF', 'empty'],
    ['header with coordinates', `${HDR}\n1,1,1,12.5\n1,2,3,13\n2,1,2,14.5`, [[12.5, 13, 14.5], { nLayers: 2, nRows: 2, nPos: 3 }]],
    ['CR LF line ends', `${HDR}\r\n1,1,1,12.5\r\n2,2,2,13\r\n`, [[12.5, 13], { nLayers: 2, nRows: 2, nPos: 2 }]],
    ['a lone CR ends no line', '12\r13\r14', [[12], null]],
    ['a byte-order mark before the header', `\uFEFF${HDR}\n1,1,1,12`, [[12], { nLayers: 1, nRows: 1, nPos: 1 }]],
    ['tab separated', 'Layer\tRow\tPosition\tValue\n1\t2\t3\t9.5', [[9.5], { nLayers: 1, nRows: 2, nPos: 3 }]],
    ['value column read whatever the order', 'Moisture,Value\n1,2\n3,4', [[2, 4], null]],
    ['leftmost of two value columns', 'Value,Value\n1,2', [[1], null]],
    ['quoted header, quoted numbers are no numbers', '"Value"\n12\n"13"\n14', [[12, 14], null]],
    ['every value quoted', 'Value\n"12"\n"13"', [[], null]],
    ['a header line only', 'Value', [[], null]],
    ['empty value cell adds nothing', `${HDR}\n1,1,1,\n1,1,2,13`, [[13], { nLayers: 1, nRows: 1, nPos: 2 }]],
    ['empty cell vanishes in a run of separators', 'a,b,c,Value\n1,,2,13.5\n1,2,3,4', [[4], null]],
    ['semicolons and spaces separate nothing', '12.5;13.1\n12.5 13.1\n12,5', [[12.5, 12.5, 12, 5], null]],
    ['comment after the last number of the first line', '11,22,33  — row 1 (front)\n44', [[11, 22, 33, 44], null]],
    ['text before the last number of the first line', '1,1,A,12.5\n2,2,B,13', [[2, 2, 13], null]],
    ['a number first: data, its trailing text a comment', '1,Layer\n2,3', [[1, 2, 3], null]],
    ['text first: a header', 'Layer,1\n2,3', 'pick'],
    ['line with an empty first cell', ',12\n13', [[12, 13], null]],
    ['non-finite values are skipped', 'Value\n12\nInfinity\n1e400\n-Infinity\n13', [[12, 13], null]],
    ['non-finite values without a header', '12,Infinity,1e999,13', [[12, 13], null]],
    ['unrecognised header name', 'Moisture Content\n12\n13', 'pick'],
    ['a first line of text without numbers', '# stack 3\n1,12.5\n2,13', 'pick'],
  ];
  for (const [what, text, want] of cases) {
    const plan = planLoad(text);
    if (typeof want === 'string') {
      assert.equal(plan.kind, want, what);
      continue;
    }
    assert.equal(plan.kind, 'readings', what);
    assert.deepEqual(plan.nums, want[0], what);
    assert.deepEqual(plan.dims, want[1], what);
  }
});

test('the picker is handed the prepared lines and the trimmed cells of the first line', () => {
  const plan = planLoad(' Probe ,  Reading A , note\r\n1, 12.5 wet ,x\n\n2,13\n');
  assert.equal(plan.kind, 'pick');
  assert.deepEqual(plan.headerCells, ['Probe', 'Reading A', 'note']);
  const lines = [];
  for (let r = 0; r < plan.ranges.length; r += 2) lines.push(plan.text.slice(plan.ranges[r], plan.ranges[r + 1]));
  assert.deepEqual(lines, ['Probe ,  Reading A , note', '1, 12.5', '2,13']);
});

test('the system\'s own CSV export reads back', () => {
  const one = 'layer,row,position,pos_name,index,value,pct_scale\n' +
    '1,1,1,A,0,12.5,0.42\n1,1,2,B,1,13.0,0.43\n2,3,2,B,11,14.2,0.47\n';
  assert.deepEqual(planLoad(one), { kind: 'readings', nums: [12.5, 13, 14.2], dims: { nLayers: 2, nRows: 3, nPos: 2 } });
  const several = 'stack,layer,row,position,pos_name,index,value,pct_scale\n' +
    'North,1,1,1,A,0,10,0.1\nNorth,1,2,1,A,1,11,0.1\nSouth,1,1,3,C,0,12,0.1\n';
  assert.deepEqual(planLoad(several), { kind: 'readings', nums: [10, 11, 12], dims: { nLayers: 1, nRows: 2, nPos: 3 } });
});

test('the general parser takes any text cell of the first line as a header and strips no comments', () => {
  const cases = [
    ['', []],
    ['  \n\n', []],
    ['11,22\n33', [11, 22, 33]],
    ['1,1,A,12.5\n5,6', [5, 6]],
    ['11,22,33 — row 1\n44', [44]],
    ['Value,Note\n12,ok\n13', [12, 13]],
    ['Note\n1,2 x\n3', [1, 2, 3]],
    ['MC\r\n7\r\n8', [7, 8]],
    ['\uFEFF9\n10', [9, 10]],
  ];
  for (const [text, nums] of cases) assert.deepEqual(parseNums(text), nums, JSON.stringify(text));
});

test('one column from the second line on; a line without the cell or a number there adds nothing', () => {
  const lines = ['h1,h2', '1,2', '3', 'x,4', '5,,6', '7,wet', '8, 9.5%'];
  assert.deepEqual(extractColNums(lines, 1), [2, 4, 6, 9.5]);
  assert.deepEqual(extractColNums(lines, 0), [1, 3, 5, 7, 8]);
  assert.deepEqual(extractColNums(lines, 5), []);
});

test('dimensions are the maxima of the leftmost layer, row and position columns', () => {
  const dims = (text) => {
    const lines = text.split('\n');
    return detectDimsFromCSV(lines, trimmedCells(lines[0]));
  };
  const cases = [
    ['Layers,Rows,Pos,MC\n2,5,3,1\n1,1,1,1', { nLayers: 2, nRows: 5, nPos: 3 }],
    ['lay,row,p\n4,4,4', { nLayers: 4, nRows: 4, nPos: 4 }],
    ['Layer,Layer,Row,Position\n1,9,1,1\n2,9,1,1', { nLayers: 2, nRows: 1, nPos: 1 }],
    ['Layer,Row,Position\n3.7,0x10,-5\n1,1,2', { nLayers: 3, nRows: 16, nPos: 2 }],
    ['Layer,Row,Position\n1,1,1\n2,2', { nLayers: 2, nRows: 2, nPos: 1 }],
    ['Row,Position,Value\n1,1,12', null],
    ['Layer,Row,Position,Value\n0,1,1,12\n0,2,2,13', null],
    ['Layer,Row,Position,Value\nA,1,1,12', null],
    ['Layer,Row,Position\n-1,-2,-3', null],
    ['Layer,Row,Position', null],
    // a stray coordinate is reported as found; the load caps it
    ['Layer,Row,Position\n1,100000000000000000000,1', { nLayers: 1, nRows: 1e20, nPos: 1 }],
  ];
  for (const [text, want] of cases) assert.deepEqual(dims(text), want, text);
});

test('a million-line file parses in one piece', () => {
  const lines = ['Layer,Row,Position,Value'];
  for (let i = 0; i < 1_000_000; i++) lines.push(`${(i % 50) + 1},${(i % 7) + 1},${(i % 26) + 1},${(i % 300) / 10}`);
  const plan = planLoad(lines.join('\n'));
  assert.equal(plan.nums.length, 1_000_000);
  assert.equal(plan.nums[999_999], 9.9);
  assert.deepEqual(plan.dims, { nLayers: 50, nRows: 7, nPos: 26 });
});
