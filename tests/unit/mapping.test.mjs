import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeStack } from '../../ui/model/stack.js';
import {
  mapping, getMappedIndex, initMappingDefaults, parseStoredMapping, takeMappingValues, mappingRecord, mappingPreviewText,
} from '../../ui/model/mapping.js';

function stackOf(nLayers, nRows, nPos, count = nLayers * nRows * nPos) {
  const st = makeStack(0);
  Object.assign(st, { nLayers, nRows, nPos });
  st.data = Array.from({ length: count }, (_, i) => 100 + i);
  return st;
}

function withSettings(settings, fn) {
  initMappingDefaults();
  Object.assign(mapping, settings);
  try { return fn(); } finally { initMappingDefaults(); }
}

// Stack of 2 bars, 3 rows and 4 positions. Probe cells (li, ri, pi):
// a = (0, 0, 0), b = (1, 2, 3), c = (0, 1, 2), d = (1, 0, 1).
const PROBES = { a: [0, 0, 0], b: [1, 2, 3], c: [0, 1, 2], d: [1, 0, 1] };
const TABLE = [
  ['topdown', 'frontback', 'rowmajor', { a: 0, b: 23, c: 6, d: 13 }],
  ['topdown', 'frontback', 'colmajor', { a: 0, b: 23, c: 7, d: 15 }],
  ['topdown', 'frontback', 'layermajor', { a: 0, b: 23, c: 10, d: 5 }],
  ['bottomup', 'frontback', 'rowmajor', { a: 12, b: 11, c: 18, d: 1 }],
  ['bottomup', 'frontback', 'colmajor', { a: 12, b: 11, c: 19, d: 3 }],
  ['bottomup', 'frontback', 'layermajor', { a: 4, b: 19, c: 14, d: 1 }],
  ['topdown', 'backfront', 'rowmajor', { a: 8, b: 15, c: 6, d: 21 }],
  ['topdown', 'backfront', 'colmajor', { a: 2, b: 21, c: 7, d: 17 }],
  ['topdown', 'backfront', 'layermajor', { a: 16, b: 7, c: 10, d: 21 }],
  ['bottomup', 'backfront', 'rowmajor', { a: 20, b: 3, c: 18, d: 9 }],
  ['bottomup', 'backfront', 'colmajor', { a: 14, b: 9, c: 19, d: 5 }],
  ['bottomup', 'backfront', 'layermajor', { a: 20, b: 3, c: 14, d: 17 }],
];

function allIndices(st) {
  const out = [];
  for (let li = 0; li < st.nLayers; li++)
    for (let ri = 0; ri < st.nRows; ri++)
      for (let pi = 0; pi < st.nPos; pi++) out.push(getMappedIndex(st, li, ri, pi));
  return out;
}

test('every combination of layer direction, row direction and read order finds the right reading', () => {
  const st = stackOf(2, 3, 4);
  for (const [mapLayerDir, mapRowDir, mapReadOrder, expected] of TABLE) {
    withSettings({ mapLayerDir, mapRowDir, mapReadOrder }, () => {
      const got = Object.fromEntries(Object.entries(PROBES).map(([k, cell]) => [k, getMappedIndex(st, ...cell)]));
      assert.deepEqual(got, expected, `${mapLayerDir} ${mapRowDir} ${mapReadOrder}`);
      // Each order is a walk through every cell: the 24 cells take the 24 indices once each.
      assert.deepEqual([...allIndices(st)].sort((x, y) => x - y), [...Array(24).keys()]);
    });
  }
});

test('the index is computed with the given stack\'s own counts', () => {
  const small = stackOf(3, 2, 5);
  const big = stackOf(10, 8, 6);
  for (const [mapLayerDir, mapRowDir, mapReadOrder] of TABLE) {
    withSettings({ mapLayerDir, mapRowDir, mapReadOrder }, () => {
      assert.deepEqual([...allIndices(small)].sort((x, y) => x - y), [...Array(30).keys()]);
      assert.deepEqual([...allIndices(big)].sort((x, y) => x - y), [...Array(480).keys()]);
    });
  }
  withSettings({ mapLayerDir: 'bottomup' }, () => {
    assert.equal(getMappedIndex(small, 0, 0, 0), 20, 'top bar of 3 is the third in the list');
    assert.equal(getMappedIndex(big, 0, 0, 0), 432, 'top bar of 10 is the tenth in the list');
  });
});

test('a cell whose index lies at or past the reading list has no reading', () => {
  const st = stackOf(2, 3, 4, 20);
  const missing = (settings) => withSettings(settings, () => {
    const out = [];
    for (let li = 0; li < 2; li++)
      for (let ri = 0; ri < 3; ri++)
        for (let pi = 0; pi < 4; pi++) if (getMappedIndex(st, li, ri, pi) >= st.data.length) out.push([li, ri, pi].join(''));
    return out;
  });
  // Defaults: the back row of the bottom bar (indices 20 to 23).
  assert.deepEqual(missing({}), ['120', '121', '122', '123']);
  // Bottom-up: the end of the list belongs to the top bar, so the gap is there.
  assert.deepEqual(missing({ mapLayerDir: 'bottomup' }), ['020', '021', '022', '023']);
  // A list longer than the grid: the extra readings belong to no cell.
  const long = stackOf(2, 3, 4, 30);
  withSettings({}, () => assert.equal(Math.max(...allIndices(long)), 23));
});

test('the position direction changes no index', () => {
  const st = stackOf(2, 3, 4);
  for (const [mapLayerDir, mapRowDir, mapReadOrder] of TABLE) {
    const left = withSettings({ mapLayerDir, mapRowDir, mapReadOrder, mapPosDir: 'leftright' }, () => allIndices(st));
    const right = withSettings({ mapLayerDir, mapRowDir, mapReadOrder, mapPosDir: 'rightleft' }, () => allIndices(st));
    assert.deepEqual(right, left);
  }
});

test('stored settings: only listed values of a key are taken, anything else keeps the default', () => {
  const D = { mapLayerDir: 'topdown', mapRowDir: 'frontback', mapReadOrder: 'rowmajor', mapPosDir: 'leftright' };
  const cases = [
    [null, D],
    ['', D],
    ['not json', D],
    ['[]', D],
    ['5', D],
    ['null', D],
    ['"bottomup"', D],
    ['{"mapRowDir":"backfront"}', { ...D, mapRowDir: 'backfront' }],
    ['{"mapLayerDir":""}', D],
    ['{"mapReadOrder":"diagonal","mapPosDir":"rightleft"}', { ...D, mapPosDir: 'rightleft' }],
    ['{"mapReadOrder":"toString","mapLayerDir":["bottomup"],"mapRowDir":1}', D],
    ['{"mapLayerDir":"bottomup","mapRowDir":"backfront","mapReadOrder":"layermajor","mapPosDir":"rightleft"}',
      { mapLayerDir: 'bottomup', mapRowDir: 'backfront', mapReadOrder: 'layermajor', mapPosDir: 'rightleft' }],
  ];
  for (const [text, expected] of cases) {
    initMappingDefaults();
    takeMappingValues(parseStoredMapping(text));
    assert.deepEqual(mappingRecord(), expected, String(text));
  }
  initMappingDefaults();
});

test('the stored form lists the four keys in order without blanks, and the preview line names them', () => {
  initMappingDefaults();
  assert.equal(JSON.stringify(mappingRecord()),
    '{"mapLayerDir":"topdown","mapRowDir":"frontback","mapReadOrder":"rowmajor","mapPosDir":"leftright"}');
  assert.equal(mappingPreviewText(), 'L1 = top bar  ·  R1 = front  ·  row-by-row  ·  A on left');
  const previews = [
    [{ mapLayerDir: 'bottomup', mapRowDir: 'backfront', mapReadOrder: 'colmajor', mapPosDir: 'rightleft' },
      'L1 = bottom bar  ·  R1 = back  ·  position-by-position  ·  A on right'],
    [{ mapReadOrder: 'layermajor' }, 'L1 = top bar  ·  R1 = front  ·  layer-by-layer  ·  A on left'],
  ];
  for (const [settings, text] of previews) withSettings(settings, () => assert.equal(mappingPreviewText(), text));
});
