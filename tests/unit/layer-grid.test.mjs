// The layer grid under every reading order, and the heatmap's labels, layout
// and texts.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { makeStack } from '../../ui/model/stack.js';
import { mapping, initMappingDefaults } from '../../ui/model/mapping.js';
import {
  getLayerData, clampBar, gridReadings, nearestBarWithReadings, barStats, columnRow, linePosition, rowLabel, posLabel,
  heatTitle, heatPills, heatLayout, cellAt, cellOrigin, backingScale,
} from '../../ui/heatmap/layer-grid.js';

function stack(nLayers, nRows, nPos, data) {
  const st = makeStack(0);
  Object.assign(st, { nLayers, nRows, nPos, data });
  return st;
}

beforeEach(() => initMappingDefaults());

test('getLayerData under each reading order and both position directions', () => {
  // 2 bars × 2 rows × 3 positions; each reading is its own index.
  const st = stack(2, 2, 3, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
  const cases = [
    [{}, [[0, 1, 2], [3, 4, 5]], [[6, 7, 8], [9, 10, 11]]],
    [{ mapReadOrder: 'colmajor' }, [[0, 2, 4], [1, 3, 5]], [[6, 8, 10], [7, 9, 11]]],
    [{ mapReadOrder: 'layermajor' }, [[0, 1, 2], [6, 7, 8]], [[3, 4, 5], [9, 10, 11]]],
    [{ mapLayerDir: 'bottomup' }, [[6, 7, 8], [9, 10, 11]], [[0, 1, 2], [3, 4, 5]]],
    [{ mapRowDir: 'backfront' }, [[3, 4, 5], [0, 1, 2]], [[9, 10, 11], [6, 7, 8]]],
    // The position direction mirrors the drawing only.
    [{ mapPosDir: 'rightleft' }, [[0, 1, 2], [3, 4, 5]], [[6, 7, 8], [9, 10, 11]]],
    [{ mapPosDir: 'rightleft', mapReadOrder: 'colmajor' }, [[0, 2, 4], [1, 3, 5]], [[6, 8, 10], [7, 9, 11]]],
  ];
  for (const [settings, bar0, bar1] of cases) {
    initMappingDefaults();
    Object.assign(mapping, settings);
    assert.deepEqual([getLayerData(0, st), getLayerData(1, st)], [bar0, bar1], JSON.stringify(settings));
  }
});

test('missing readings are empty entries; a bar outside the stack is refused', () => {
  // Ten readings for twelve cells, one of them null and one not finite.
  const st = stack(2, 2, 3, [0, 1, 2, 3, 4, null, 6, NaN, 8, 9]);
  assert.deepEqual(getLayerData(0, st), [[0, 1, 2], [3, 4, null]]);
  assert.deepEqual(getLayerData(1, st), [[6, null, 8], [9, null, null]]);
  assert.deepEqual(gridReadings(getLayerData(1, st)), [6, 8, 9]);
  assert.throws(() => getLayerData(2, st), RangeError);
  assert.throws(() => getLayerData(-1, st), RangeError);
  // A remembered bar is brought back into the stack.
  assert.deepEqual([clampBar(7, 3), clampBar(-1, 3), clampBar(1, 3), clampBar(4, 0), clampBar(NaN, 5)], [2, 0, 1, 0, 0]);
});

test('the nearest bar with readings: the bar itself, else the closest, the one above on a tie, none in an empty stack', () => {
  // 5 bars of 1 row × 2 positions; readings fill L2 and L4 only.
  const st = stack(5, 1, 2, [null, null, 21, 22, null, null, 41, 42]);
  const cases = [[0, 1], [1, 1], [2, 1], [3, 3], [4, 3]];
  assert.deepEqual(cases.map(([li]) => nearestBarWithReadings(li, st)), cases.map(([, bar]) => bar));
  // read from the bottom, the same readings stand in L2 and L4 counted from the top
  Object.assign(mapping, { mapLayerDir: 'bottomup' });
  assert.deepEqual([0, 2, 4].map((li) => nearestBarWithReadings(li, st)), [1, 1, 3]);
  assert.equal(nearestBarWithReadings(0, stack(3, 2, 2, [])), null);
});

test('columns follow the row direction, lines the position direction', () => {
  // Eight rows: R1..R8 from the left front-to-back, R8..R1 back-to-front.
  const cols = (dir) => Array.from({ length: 8 }, (_, c) => rowLabel(columnRow(c, 8, dir)));
  assert.deepEqual(cols('frontback'), ['R1', 'R2', 'R3', 'R4', 'R5', 'R6', 'R7', 'R8']);
  assert.deepEqual(cols('backfront'), ['R8', 'R7', 'R6', 'R5', 'R4', 'R3', 'R2', 'R1']);
  // Six positions: F..A from the top left-to-right, A..F right-to-left.
  const lines = (dir, n = 6) => Array.from({ length: n }, (_, j) => posLabel(linePosition(j, n, dir)));
  assert.deepEqual(lines('leftright'), ['F', 'E', 'D', 'C', 'B', 'A']);
  assert.deepEqual(lines('rightleft'), ['A', 'B', 'C', 'D', 'E', 'F']);
  assert.deepEqual(lines('leftright', 13).slice(0, 2), ['P13', 'L']);
});

test('title, pills and statistics of a bar', () => {
  assert.equal(heatTitle(0, 10), 'L1 of 10  ·  top bar');
  assert.equal(heatTitle(9, 10), 'L10 of 10  ·  bottom bar');
  assert.equal(heatTitle(4, 10), 'L5 of 10  ·  middle');
  assert.equal(heatTitle(0, 1), 'L1 of 1  ·  top bar');
  // 10, 12, 14: mean 12, σ √(8/3) = 1.63299.
  assert.deepEqual(heatPills(barStats([10, 12, 14])).map((p) => [p.label, p.value, p.color]), [
    ['MIN', '10.0%', '#60a5fa'], ['MAX', '14.0%', '#f87171'], ['MEAN', '12.0%', '#fb923c'],
    ['STD', '1.63', '#a78bfa'], ['RNG', '4.0%', '#4ade80'],
  ]);
  // All equal: no spread; a mean of exactly 12.25 shows 12.3.
  assert.deepEqual(heatPills(barStats([7, 7, 7])).map((p) => p.value), ['7.0%', '7.0%', '7.0%', '0.00', '0.0%']);
  assert.equal(heatPills(barStats([12, 12.5])).map((p) => p.value)[2], '12.3%');
});

test('layout: cell sizes, canvas size, minimum cells and the hit test', () => {
  // W 1000, H 600, 8 rows by 6 positions:
  // cellW = floor((1000 − 104 − 21) / 8) = 109, cellH = floor((600 − 52 − 15) / 6) = 88,
  // grid 8 × 112 − 3 = 893 by 6 × 91 − 3 = 543, canvas 997 by 595.
  const lay = heatLayout(1000, 600, 8, 6);
  assert.deepEqual(lay, { cellW: 109, cellH: 88, gridW: 893, gridH: 543, width: 997, height: 595 });
  assert.deepEqual(cellOrigin(lay, 2, 1), { x: 32 + 2 * 112, y: 28 + 91 });
  // A narrow area keeps cells of at least 44 by 32.
  assert.deepEqual(heatLayout(300, 200, 8, 6), { cellW: 44, cellH: 32, gridW: 373, gridH: 207, width: 477, height: 259 });
  const hits = [
    [32, 28, { c: 0, j: 0 }], [32 + 109 + 2, 28, { c: 0, j: 0 }], [32 + 112, 28, { c: 1, j: 0 }],
    [32 + 7 * 112 + 108, 28 + 5 * 91 + 90, { c: 7, j: 5 }], [31, 40, null], [40, 27, null],
    [32 + 8 * 112, 40, null], [40, 28 + 6 * 91, null],
  ];
  for (const [px, py, hit] of hits) assert.deepEqual(cellAt(lay, 8, 6, px, py), hit, `${px},${py}`);
  assert.deepEqual([backingScale(undefined), backingScale(1), backingScale(2.5), backingScale(6)], [1, 1, 2.5, 4]);
});
