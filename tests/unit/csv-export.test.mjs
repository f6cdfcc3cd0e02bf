// The CSV export's text and the names proposed for the CSV and PNG files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvExportText, csvFileName, pngFileName, exportedStacks, csvField } from '../../ui/model/csv-export.js';
import { makeStack } from '../../ui/model/stack.js';
import { mapping } from '../../ui/model/mapping.js';

function stack(id, dims, data, name) {
  const st = makeStack(id);
  [st.nLayers, st.nRows, st.nPos] = dims;
  st.data = data;
  if (name !== undefined) st.name = name;
  return st;
}

const seq = (n, from = 1) => Array.from({ length: n }, (_, i) => from + i);
const lines = (text) => {
  assert.ok(text.endsWith('\n'), 'the last line ends with a line feed too');
  return text.slice(0, -1).split('\n');
};

test('one stack of 2 × 2 × 2: the header and 8 lines in stored order', () => {
  const text = csvExportText([stack(0, [2, 2, 2], seq(8, 10))], 0, 100);
  assert.deepEqual(lines(text), [
    'layer,row,position,pos_name,index,value,pct_scale',
    '1,1,1,A,1,10.0000,10.0', '1,1,2,B,2,11.0000,11.0', '1,2,1,A,3,12.0000,12.0', '1,2,2,B,4,13.0000,13.0',
    '2,1,1,A,5,14.0000,14.0', '2,1,2,B,6,15.0000,15.0', '2,2,1,A,7,16.0000,16.0', '2,2,2,B,8,17.0000,17.0',
  ]);
  // the reading order does not enter the export
  mapping.mapReadOrder = 'layermajor';
  mapping.mapLayerDir = 'bottomup';
  try {
    assert.equal(csvExportText([stack(0, [2, 2, 2], seq(8, 10))], 0, 100), text);
  } finally {
    mapping.mapReadOrder = 'rowmajor';
    mapping.mapLayerDir = 'topdown';
  }
});

test('several stacks: a stack column, one running index, empty stacks left out', () => {
  const all = [stack(0, [2, 2, 2], seq(8), 'North'), stack(1, [2, 2, 2], [], 'Empty'), stack(2, [2, 2, 2], seq(8), 'Door, "east"')];
  const list = exportedStacks(all);
  assert.deepEqual(list.map((s) => s.name), ['North', 'Door, "east"']);
  const out = lines(csvExportText(list, 0, 100));
  assert.equal(out[0], 'stack,layer,row,position,pos_name,index,value,pct_scale');
  assert.equal(out.length, 17);
  assert.equal(out[1], 'North,1,1,1,A,1,1.0000,1.0');
  assert.equal(out[9], '"Door, ""east""",1,1,1,A,9,1.0000,1.0');
  assert.equal(out[16], '"Door, ""east""",2,2,2,B,16,8.0000,8.0');
  assert.equal(csvFileName(list, '2025-03-04'), 'Tarnwell_all2stacks_2025-03-04.csv');
});

test('cells without a reading get no line; readings past the grid are not written', () => {
  const cases = [
    [[2, 2, 2], seq(5), 5],
    [[2, 2, 2], seq(10), 8],
    [[2, 2, 2], [1, null, 3, null], 2],
    [[1, 1, 13], seq(13), 13],
  ];
  for (const [dims, data, count] of cases) {
    const out = lines(csvExportText([stack(0, dims, data)], 0, 100));
    assert.equal(out.length - 1, count, JSON.stringify(data));
    assert.deepEqual(out.slice(1).map((l) => Number(l.split(',')[4])), seq(count), 'the index counts written lines');
  }
  const wide = lines(csvExportText([stack(0, [1, 1, 13], seq(13))], 0, 100));
  assert.equal(wide[12].split(',')[3], 'L');
  assert.equal(wide[13].split(',')[3], '13');
});

test('value with 4 decimals and its place on the colour scale with 1', () => {
  const row = (v, minT, maxT) => lines(csvExportText([stack(0, [1, 1, 1], [v])], minT, maxT))[1].split(',').slice(5);
  assert.deepEqual(row(12.5, 0, 100), ['12.5000', '12.5']);
  assert.deepEqual(row(-3, 0, 100), ['-3.0000', '0.0']);
  assert.deepEqual(row(140, 0, 100), ['140.0000', '100.0']);
  assert.deepEqual(row(20.5, 20, 20), ['20.5000', '50.0']);
  assert.deepEqual(row(14.25, 8, 18), ['14.2500', '62.5']);
  assert.deepEqual(row(-0.00001, -1, 1), ['0.0000', '50.0']);
});

test('quoting only where a field needs it', () => {
  for (const [name, want] of [['plain', 'plain'], ['a,b', '"a,b"'], ['say "hi"', '"say ""hi"""'], ['two\nlines', '"two\nlines"'], ['cr\rx', '"cr\rx"'], ['Kiln #3 <b>', 'Kiln #3 <b>']]) {
    assert.equal(csvField(name), want);
  }
});

test('proposed names are cleaned of everything a path or a file system could misread', () => {
  const cases = [
    ['Kiln A/1', 'Tarnwell_Kiln_A_1_2025-03-04.png', 'Tarnwell_Kiln_A_1_2025-03-04.csv'],
    ['..', 'Tarnwell____2025-03-04.png', 'Tarnwell____2025-03-04.csv'],
    ['C:\\kilns\\north?*', 'Tarnwell_C__kilns_north___2025-03-04.png', 'Tarnwell_C__kilns_north___2025-03-04.csv'],
    ['', 'Tarnwell_snapshot_2025-03-04.png', 'Tarnwell_snapshot_2025-03-04.csv'],
  ];
  for (const [name, png, csv] of cases) {
    assert.equal(pngFileName(name, '2025-03-04'), png);
    assert.equal(csvFileName([stack(0, [1, 1, 1], [1], name)], '2025-03-04'), csv);
  }
});
