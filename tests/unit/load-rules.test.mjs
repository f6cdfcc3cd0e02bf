// Putting readings into a stack: counts, the rounding note, caps, names,
// colour range, demo readings, and the column picker's offer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  fitCounts, roundingText, cappedText, baseName, loadedStackName, colourRangeOf, demoReadings, COUNT_LIMITS,
} from '../../ui/import/load-rules.js';
import { pickerColumns, pickerColumnsOf, rangeText, previewText } from '../../ui/import/column-picker.js';
import { prepareLines, extractColNums, trimmedCells, planLoad } from '../../ui/import/readings-file.js';
import { columnSummaries, columnSummariesOf } from '../../ui/import/readings-scan.js';
import { makeStack } from '../../ui/model/stack.js';

const grid = (nLayers, nRows, nPos) => ({ nLayers, nRows, nPos });

test('counts after a load, with and without dimensions and auto-fit', () => {
  // n, stack counts, dims, auto-fit, counts after, rounding text or null
  const cases = [
    [480, grid(3, 8, 6), null, true, grid(10, 8, 6), null],
    [500, grid(3, 8, 6), null, true, grid(10, 8, 6),
      '500 readings ÷ (8R × 6P) = 10.42 — rounded to 10L. Adjust rows/positions in Settings if needed.'],
    [72, grid(3, 8, 6), null, true, grid(2, 8, 6),
      '72 readings ÷ (8R × 6P) = 1.50 — rounded to 2L. Adjust rows/positions in Settings if needed.'],
    [20, grid(3, 8, 6), null, true, grid(1, 8, 6),
      '20 readings ÷ (8R × 6P) = 0.42 — rounded to 1L. Adjust rows/positions in Settings if needed.'],
    [500, grid(3, 8, 6), null, false, grid(3, 8, 6), null],
    [100, grid(3, 8, 6), grid(7, 5, 3), true, grid(7, 5, 3), null],
    [101, grid(3, 8, 6), grid(9, 5, 3), true, grid(7, 5, 3), null],
    [10, grid(3, 8, 6), grid(9, 5, 3), false, grid(9, 5, 3), null],
  ];
  for (const [n, stack, dims, autoFit, counts, text] of cases) {
    const r = fitCounts(n, stack, dims, autoFit);
    const what = `${n} readings, dims ${JSON.stringify(dims)}, auto-fit ${autoFit}`;
    assert.deepEqual(r.counts, counts, what);
    assert.equal(r.rounding ? roundingText(r.rounding) : null, text, what);
    assert.deepEqual(r.capped, [], what);
  }
});

test('a count beyond what the controls offer is capped and named; the readings stay', () => {
  assert.deepEqual(COUNT_LIMITS, { nLayers: 50, nRows: 50, nPos: 26 });
  const cases = [
    [480, grid(10, 8, 6), grid(2, 1e20, 3), true, grid(3, 50, 3), [['nRows', 1e20]],
      'Row count 100000000000000000000 in the file exceeds the maximum of 50 — capped at 50. All 480 readings are kept.'],
    [480, grid(10, 8, 6), grid(60, 4, 27), false, grid(50, 4, 26), [['nPos', 27], ['nLayers', 60]],
      'Position count 27 in the file exceeds the maximum of 26 — capped at 26. Bar count 60 in the file exceeds the maximum of 50 — capped at 50. All 480 readings are kept.'],
    [100000, grid(10, 8, 6), null, true, grid(50, 8, 6), [['nLayers', 2083]],
      'Bar count 2083 fitted to the readings exceeds the maximum of 50 — capped at 50. All 100000 readings are kept.'],
    [2400, grid(10, 8, 6), null, true, grid(50, 8, 6), [], null],
  ];
  for (const [n, stack, dims, autoFit, counts, capped, text] of cases) {
    const r = fitCounts(n, stack, dims, autoFit);
    assert.deepEqual(r.counts, counts);
    assert.deepEqual(r.capped.map((c) => [c.key, c.value]), capped);
    assert.equal(r.capped.length ? cappedText(r.capped, n) : null, text);
    // a capped bar count has no rounding note: it would name a count the stack does not get
    if (r.capped.some((c) => c.key === 'nLayers')) assert.equal(r.rounding, null);
  }
});

test('stack names from file names', () => {
  for (const [file, base] of [['Kiln A.CSV', 'Kiln A'], ['x.txt.csv', 'x'], ['x.csv.txt', 'x.csv'], ['north.Txt', 'north'],
    ['a.csv.csv', 'a.csv'], ['readings', 'readings'], ['<b>x</b>.csv', '<b>x</b>']]) {
    assert.equal(baseName(file), base, file);
  }
  const named = (name, data = []) => Object.assign(makeStack(0), { name, data });
  const a = named('A', [1]);
  const empty = named('Stack 2');
  // file, target, stacks, resulting name
  const cases = [
    ['A.csv', empty, [a, empty], 'A_2'],
    ['A.csv', empty, [a, empty, named('A_2')], 'A_3'],
    ['A.csv', empty, [a, empty, named('A_2'), named('A_3', [2])], 'A_4'],
    ['A.csv', a, [a, empty], 'A'],
    ['A.csv', empty, [named('A'), empty], 'A'],
    ['a.csv', empty, [a, empty], 'a'],
  ];
  for (const [file, target, stacks, name] of cases) {
    assert.equal(loadedStackName(file, target, stacks), name, `${file} beside ${stacks.map((s) => s.name)}`);
  }
});

test('the colour range encloses every reading of the kiln in whole numbers', () => {
  const st = (data) => Object.assign(makeStack(0), { data });
  assert.deepEqual(colourRangeOf([st([12, 7.3]), st([]), st([19.6, 15])]), { minT: 7, maxT: 20 });
  assert.deepEqual(colourRangeOf([st([12, 14])]), { minT: 12, maxT: 14 });
  assert.deepEqual(colourRangeOf([st([-0.5, 0.5])]), { minT: -1, maxT: 1 });
  assert.equal(colourRangeOf([st([]), st([])]), null);
  const big = new Array(1_000_000).fill(10);
  big[123_456] = 3.2;
  assert.deepEqual(colourRangeOf([st(big)]), { minT: 3, maxT: 10 });
});

test('demo readings: 480 in bar, row, position order, one decimal, within 6 to 32', () => {
  const mid = demoReadings(() => 0.5);
  assert.equal(mid.length, 480);
  const at = (li, ri, pi) => mid[li * 48 + ri * 6 + pi];
  assert.equal(at(0, 0, 0), 8.3);   // 9 - 2.5 dry side + 1.8 wet end
  assert.equal(at(0, 1, 2), 10.2);  // 9 + 1.2 wet centre
  assert.equal(at(0, 3, 1), 9);
  assert.equal(at(9, 7, 3), 30);    // 27 + 1.8 + 1.2
  assert.equal(at(4, 4, 5), 14.5);
  // noise at its ends: the clamp holds both ends
  assert.equal(demoReadings(() => 0)[6], 6);           // 9 - 2.5 - 1.75 below 6
  assert.equal(demoReadings(() => 0.9999999)[9 * 48 + 2], 31.7);
  const real = demoReadings();
  for (const v of real) {
    assert.ok(v >= 6 && v <= 32, String(v));
    assert.equal(Math.round(v * 10) / 10, v);
  }
  const barMean = (li) => real.slice(li * 48, li * 48 + 48).reduce((a, b) => a + b, 0) / 48;
  assert.ok(Math.abs(barMean(0) - 9) < 1, `top bar ${barMean(0)}`);
  assert.ok(Math.abs(barMean(9) - 27) < 1, `bottom bar ${barMean(9)}`);
});

test('column picker: which columns are offered and which is suggested', () => {
  const lines = (rows) => ['h', ...rows];
  // header cells, data lines, offered column indices, suggested column index (or -1)
  const cases = [
    [['Idx', 'Probe'], ['1,12.5', '2,13', '3,14.2'], [0, 1], 1],
    [['Bar', 'Probe'], ['1,12', '1,13', '2,14', '2,15', '3,16'], [0, 1], 0],
    [['Flag', 'Probe'], ['0,12', '1,30'], [0, 1], 1],
    [['Temp', 'Probe'], ['120,12', '140,30'], [0, 1], 1],
    [['Delta', 'Probe'], ['-5,12', '3,30'], [0, 1], 1],
    [['Temp', 'Idx'], ['120,1', '140,2'], [0, 1], 0],
    [['Note', 'Probe'], ['wet,12', 'dry,14'], [1], 1],
    [['A', 'B'], [], [], -1],
    [['Only'], ['1,12,13'], [0], 0],
  ];
  for (const [headerCells, rows, offered, suggested] of cases) {
    const { cols, suggested: s } = pickerColumns(lines(rows), headerCells);
    assert.deepEqual(cols.map((c) => c.ci), offered, headerCells.join('|'));
    assert.equal(s < 0 ? -1 : cols[s].ci, suggested, headerCells.join('|'));
  }
  const { cols } = pickerColumns(['Probe,Other', '7.3,1', '19.6', '12.5', 'x', '13.1', '8', '9'], ['Probe', 'Other']);
  assert.equal(rangeText(cols[0]), '7.30 – 19.60');
  assert.equal(previewText(cols[0]), '7.30  ·  19.60  ·  12.50  ·  13.10  ·  8.00…');
  assert.equal(previewText(cols[1]), '1.00…');
});

test('the picker reads every column in one pass, each the same as the single-column reader', () => {
  // Quoted cells are text, a run of separators is one, lines run short and
  // long, a comment ends a line after its last number.
  const text = [
    'Probe A,"Probe, B",Note,Stamp,MC (%),Spare',
    '1,12.5,"13",wet,7,8',
    '2,,14.1 ,x',
    '3,"9",15%,,8,99,100,101',
    '4',
    ',5,6',
    '5\t13.0e0\t-2\t0x10\tInfinity\t1e400',
    '6, 7 ,8,9,10,11,12,13 end of row',
    '"7",text only',
    '8,9,10,11,12,13,14',
  ].join('\r\n');
  const lines = prepareLines(text);
  const headerCells = trimmedCells(lines[0]);
  assert.equal(headerCells.length, 7, 'the quoted comma splits the header too');
  const every = columnSummaries(lines, headerCells.length + 2, Infinity);
  for (let ci = 0; ci < every.length; ci++) {
    const single = extractColNums(lines, ci);
    const sum = every[ci];
    assert.deepEqual(sum.values, single, `column ${ci}`);
    assert.equal(sum.count, single.length, `column ${ci}`);
    if (single.length) assert.deepEqual([sum.min, sum.max], [Math.min(...single), Math.max(...single)], `column ${ci}`);
    assert.equal(sum.sequential, single.every((v, i) => v === i + 1), `column ${ci}`);
  }
  // the fixture does reach into every kind of cell
  assert.deepEqual(every[0].values, [1, 2, 3, 4, 5, 6, 8]);
  assert.deepEqual(every[1].values, [12.5, 14.1, 5, 13, 7, 9]);
  assert.deepEqual(every[3].values, [8, 0, 9, 11]);
  assert.deepEqual(every[7].values, [13]);
  assert.deepEqual(every[8].values, []);
  assert.deepEqual(columnSummaries(['h', '1', '2,x', '3'], 2, 2)[0], { count: 3, min: 1, max: 3, sequential: true, values: [1, 2] });

  // The page hands the picker the file's own text and line ranges: the same
  // summaries as the prepared lines give, runs of separators and comments included.
  // (the fixture's header names a value column; under another name it goes to the picker)
  const plan = planLoad(text.replace('MC (%)', 'Wet'));
  assert.equal(plan.kind, 'pick');
  assert.deepEqual(plan.headerCells, headerCells.map((h) => (h === 'MC (%)' ? 'Wet' : h)));
  assert.deepEqual(columnSummariesOf(plan.text, plan.ranges, headerCells.length + 2, Infinity), every);
  assert.deepEqual(pickerColumnsOf(plan.text, plan.ranges, headerCells), pickerColumns(lines, headerCells));

  // the picker's cards are built from the same pass, keeping five readings each
  const { cols } = pickerColumns(lines, headerCells);
  assert.deepEqual(cols.map((c) => c.ci), [0, 1, 2, 3, 4, 5, 6]);
  for (const c of cols) {
    const single = extractColNums(lines, c.ci);
    assert.deepEqual(c.first, single.slice(0, 5), `card ${c.ci}`);
    assert.deepEqual([c.count, c.min, c.max], [single.length, Math.min(...single), Math.max(...single)], `card ${c.ci}`);
    assert.equal(c.header, headerCells[c.ci]);
  }
});
