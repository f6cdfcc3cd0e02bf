import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeStack } from '../../ui/model/stack.js';
import { stackStats, statsTexts } from '../../ui/model/statistics.js';
import { mapping, initMappingDefaults } from '../../ui/model/mapping.js';
import { formatFixed } from '../../ui/model/number-format.js';

function stack(nLayers, nRows, nPos, data) {
  const st = makeStack(0);
  Object.assign(st, { nLayers, nRows, nPos, data });
  return st;
}

const texts = (st) => {
  const t = statsTexts(stackStats(st));
  return [t.mMin, t.mMax, t.mMean, t.mStd, t.mRange];
};

test('fixed decimals round half away from zero on the exact stored value', () => {
  const cases = [
    [2.25, 1, '2.3'], [-2.25, 1, '-2.3'], [2.35, 1, '2.4'], [0.125, 2, '0.13'], [-0.125, 2, '-0.13'],
    // stored just below the written tie, so they round down
    [1.005, 2, '1.00'], [1.45, 1, '1.4'],
    [12.345, 1, '12.3'], [0, 2, '0.00'], [480, 1, '480.0'], [-0.04, 1, '0.0'], [1.6329931618554523, 2, '1.63'],
  ];
  for (const [v, d, text] of cases) assert.equal(formatFixed(v, d), text, `${v} with ${d}`);
  // A mean of exactly 2.25 shows 2.3 in the panel.
  assert.equal(statsTexts(stackStats(stack(1, 1, 2, [2, 2.5]))).mMean, '2.3%');
});

test('the overall figures and their texts', () => {
  assert.deepEqual(texts(stack(10, 8, 6, [10, 12, 14])), ['10.0%', '14.0%', '12.0%', '1.63', '4.0%']);
  assert.deepEqual(texts(stack(10, 8, 6, [17.25])), ['17.3%', '17.3%', '17.3%', '0.00', '0.0%']);
  assert.equal(stackStats(stack(10, 8, 6, [])), null);
});

test('fewer readings than the grid: the bars without readings have no line', () => {
  initMappingDefaults();
  const data = Array.from({ length: 20 }, (_, i) => i + 1);
  const s = stackStats(stack(2, 3, 4, data));
  assert.deepEqual([s.count, s.min, s.max, s.mean], [20, 1, 20, 10.5]);
  assert.equal(formatFixed(s.std, 2), '5.77');
  // bar 1: readings 1..12; bar 2: 13..20 (its back row has none)
  assert.deepEqual(s.bars, [{ li: 0, mean: 6.5 }, { li: 1, mean: 16.5 }]);

  // Bottom-up, row by row, readings for 7 of 10 bars: L1 to L3 are missing.
  Object.assign(mapping, { mapLayerDir: 'bottomup' });
  const partial = stackStats(stack(10, 8, 6, Array.from({ length: 7 * 48 }, (_, i) => 10 + Math.floor(i / 48))));
  initMappingDefaults();
  assert.deepEqual(statsTexts(partial).bars.map((b) => b.label), ['L4', 'L5', 'L6', 'L7', 'L8', 'L9', 'L10']);
  // The list's first bar is the bottom one, drawn as L10.
  assert.deepEqual(statsTexts(partial).bars.map((b) => b.text), ['16.0% avg', '15.0% avg', '14.0% avg', '13.0% avg',
    '12.0% avg', '11.0% avg', '10.0% avg']);
});

test('more readings than the grid: overall figures cover all, per-bar means only the mapped cells', () => {
  initMappingDefaults();
  const data = [...Array(480).fill(10), ...Array(20).fill(60)];
  const st = stack(10, 8, 6, data);
  assert.deepEqual(texts(st), ['10.0%', '60.0%', '12.0%', '9.80', '50.0%']);
  const bars = statsTexts(stackStats(st)).bars;
  assert.equal(bars.length, 10);
  assert.ok(bars.every((b) => b.text === '10.0% avg'));
});

test('the position direction changes no figure', () => {
  const data = Array.from({ length: 48 * 3 + 5 }, (_, i) => (i * 7) % 23);
  const st = stack(4, 8, 6, data);
  initMappingDefaults();
  const left = stackStats(st);
  mapping.mapPosDir = 'rightleft';
  const right = stackStats(st);
  initMappingDefaults();
  assert.deepEqual(right, left);
});

test('entries that are not numbers (a project file writes a non-finite value as null) are not readings', () => {
  initMappingDefaults();
  const s = stackStats(stack(1, 1, 3, [10, null, 14]));
  assert.deepEqual([s.count, s.min, s.max, s.mean], [2, 10, 14, 12]);
  assert.deepEqual(s.bars, [{ li: 0, mean: 12 }]);
  assert.equal(stackStats(stack(1, 1, 2, [null, null])), null);
});
