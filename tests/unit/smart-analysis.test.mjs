// The smart analysis of small stacks whose figures are worked out by hand in
// the comments; expected values are written out, never computed by the code.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { makeStack } from '../../ui/model/stack.js';
import { mapping, initMappingDefaults } from '../../ui/model/mapping.js';
import { computeSmartAnalysis, smartFlagKey, bandText } from '../../ui/analysis/smart-compute.js';
import { gradeForScore, THRESHOLDS_TEXT, roundHalfUp } from '../../ui/analysis/score.js';

function stack(nLayers, nRows, nPos, data, id = 0) {
  const st = makeStack(id);
  Object.assign(st, { nLayers, nRows, nPos, data });
  return st;
}

const near = (actual, expected, msg) => assert.ok(Math.abs(actual - expected) < 1e-9, `${msg}: ${actual} is not ${expected}`);
const run = (st, tMin = 8, tMax = 18) => computeSmartAnalysis(st, tMin, tMax);
const texts = (r) => r.record.insights.map((i) => [i.type, i.icon, i.text]);

beforeEach(() => initMappingDefaults());

test('grade rule at every threshold, with labels and colours', () => {
  const cases = [
    [100, 'A', 'Excellent', '#4ade80'], [85, 'A', 'Excellent', '#4ade80'], [84.9, 'B', 'Good', '#a3e635'],
    [84, 'B', 'Good', '#a3e635'], [70, 'B', 'Good', '#a3e635'], [69, 'C', 'Fair', '#fb923c'],
    [50, 'C', 'Fair', '#fb923c'], [49, 'D', 'Poor', '#f87171'], [0, 'D', 'Poor', '#f87171'],
  ];
  for (const [score, grade, label, color] of cases) {
    assert.deepEqual(gradeForScore(score), { grade, label, color }, `score ${score}`);
  }
  assert.equal(THRESHOLDS_TEXT, 'A ≥85 · B ≥70 · C ≥50 · D <50');
  // Halves go up; a sum a few units of the last place below a half counts as the half.
  assert.deepEqual([84.5, 84.49999999999999, 84.4999, 84.49, 0.5, 77.5].map(roundHalfUp), [85, 85, 84, 84, 1, 78]);
});

test('bar gradients: mild top-wetter and strong bottom-wetter, halves split at floor(n/2)', () => {
  // Bars 11,11 | 10,10: d = 1.0; mean 10.5, σ 0.5, cv 4.7619 %,
  // score 60 + 40 × (1 − 0.190476) = 92.38 → 92.
  let r = run(stack(2, 1, 2, [11, 11, 10, 10]));
  assert.deepEqual(texts(r), [['info', '📐', 'Mild layer gradient — top layers average 1.0% higher than bottom']]);
  assert.equal(r.record.uScore, 92);
  assert.deepEqual(r.record.layerMeans, [11, 10]);

  // Bars 10,10 | 13,13: d = −3.0 → strong, bottom named first.
  r = run(stack(2, 1, 2, [10, 10, 13, 13]));
  assert.deepEqual(texts(r), [['warn', '📐', 'Strong layer gradient — bottom layers average 3.0% higher than top']]);

  // Five bars 12,12 | 10,10,10: upper half is bars 1 and 2, d = 2.0 (a 3/2
  // split would give 1.3). mean 10.8, σ 0.9798, score 85.48 → 85.
  r = run(stack(5, 1, 1, [12, 12, 10, 10, 10]));
  assert.deepEqual(texts(r), [['info', '📐', 'Mild layer gradient — top layers average 2.0% higher than bottom']]);
  assert.equal(r.record.uScore, 85);

  // One bar: the upper half is empty, no gradient at all.
  assert.equal(texts(run(stack(1, 1, 2, [10, 14]))).some((t) => t[1] === '📐'), false);

  // A gradient of exactly 0.8 (10.8 over 10.0) is none.
  assert.equal(texts(run(stack(2, 1, 1, [10.8, 10]))).some((t) => t[1] === '📐'), false);
});

test('rows front and back, positions edge and centre, and the most extreme bar', () => {
  // Rows 11, 11 | 10, 10: front wetter by 1.0 → info.
  assert.deepEqual(texts(run(stack(1, 4, 1, [11, 11, 10, 10]))),
    [['info', '↔', 'Front rows avg 1.0% higher — possible uneven airflow front-to-back']]);
  // Rows 10, 10 | 12.5, 12.5: back wetter by 2.5 → warn.
  assert.deepEqual(texts(run(stack(1, 4, 1, [10, 10, 12.5, 12.5]))),
    [['warn', '↔', 'Back rows avg 2.5% higher — possible uneven airflow front-to-back']]);
  // Three rows: no row insight.
  assert.equal(texts(run(stack(1, 3, 1, [12, 10, 10]))).some((t) => t[1] === '↔'), false);

  // Positions 10 | 11.2, 11.2 | 10: centre wetter by 1.2 → info.
  // mean 10.6, σ 0.6, cv 5.6604 %, score 60 + 40 × 0.773585 = 90.94 → 91.
  let r = run(stack(1, 1, 4, [10, 11.2, 11.2, 10]));
  assert.deepEqual(texts(r), [['info', '🎯', 'Centre positions run 1.2% higher — centre moisture retention']]);
  assert.equal(r.record.uScore, 91);
  // Three positions: no position insight.
  assert.equal(texts(run(stack(1, 1, 3, [12, 10, 12]))).some((t) => t[1] === '🎯'), false);

  // Bars 10, 10, 10, 14: mean 11, σ √3 = 1.7321, 1.5σ = 2.598; bar 4 lies
  // 3.0 away. Halves 10 | 12: d = −2.0. 2σ = 3.46, so no outlier.
  // cv 15.7459 %, score 60 + 40 × 0.370163 = 74.81 → 75.
  r = run(stack(4, 1, 1, [10, 10, 10, 14]));
  assert.deepEqual(texts(r), [
    ['info', '📐', 'Mild layer gradient — bottom layers average 2.0% higher than top'],
    ['info', '📊', 'Layer 4 is the most extreme — avg 14.0% (+3.0% vs stack mean)'],
  ]);
  assert.equal(r.record.uScore, 75);
  assert.equal(r.record.scoreGrade, 'B');
  // Below the mean the difference carries its minus sign.
  assert.deepEqual(texts(run(stack(4, 1, 1, [12, 12, 12, 8])))[1],
    ['info', '📊', 'Layer 4 is the most extreme — avg 8.0% (-3.0% vs stack mean)']);
});

test('an outlier: flagged, named with its cell, and scored as in band', () => {
  // Eight 10s and 17.2 at row 2, position C of a 1 × 3 × 3 stack (id 4):
  // mean 10.8, σ = 7.2 × √8 / 9 = 2.262742, |17.2 − 10.8| = 6.4 > 2σ = 4.525.
  // cv 20.951312 %, score 60 + 40 × 0.161948 = 66.48 → 66, C "Fair".
  const data = [10, 10, 10, 10, 10, 17.2, 10, 10, 10];
  const { record: r, flags } = run(stack(1, 3, 3, data, 4));
  near(r.mean, 10.8, 'mean');
  near(r.std, 2.262741699796952, 'σ');
  near(r.cv, 20.951312035156963, 'cv');
  assert.deepEqual(r.outliers, [{ v: 17.2, li: 0, ri: 1, pi: 2 }]);
  assert.deepEqual(r.oob, []);
  assert.deepEqual([...flags], [['0-1-2-4', 'outlier']]);
  assert.deepEqual([r.uScore, r.scoreGrade, r.uLabel, r.uColor], [66, 'C', 'Fair', '#fb923c']);
  assert.deepEqual([r.inBandCount, r.inBandPct, r.allCount], [9, 1, 9]);
  assert.deepEqual(texts({ record: r }), [['warn', '⚠', '1 statistical outlier (>2σ) · worst: L1 R2 C = 17.2%']]);
});

test('a reading exactly 2σ from the mean is no outlier; the thirteenth position is named by number', () => {
  // 10, 10, 10, 10, 15: mean 11, σ 2, |15 − 11| = 4 = 2σ exactly.
  // Edges (10 + 15) / 2 = 12.5 against centre 10: d = 2.5 → warn.
  // cv 18.1818 %, score 60 + 40 × 0.272727 = 70.91 → 71.
  let r = run(stack(1, 1, 5, [10, 10, 10, 10, 15]));
  assert.deepEqual(r.record.outliers, []);
  assert.equal(r.flags.size, 0);
  assert.deepEqual(texts(r), [['warn', '🎯', 'Edge positions run 2.5% higher — edge exposure effect']]);
  assert.equal(r.record.uScore, 71);

  // Twelve 10s and 16 at the thirteenth position: mean 10.4615, σ 1.5988,
  // |16 − 10.46| = 5.54 > 3.20. Edges (10 + 16) / 2 = 13 against 10: d = 3.0.
  // cv 15.2828 %, score 60 + 40 × 0.388688 = 75.55 → 76.
  r = run(stack(1, 1, 13, [10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 16]));
  assert.deepEqual(texts(r), [
    ['warn', '🎯', 'Edge positions run 3.0% higher — edge exposure effect'],
    ['warn', '⚠', '1 statistical outlier (>2σ) · worst: L1 R1 13 = 16.0%'],
  ]);
  assert.equal(r.record.uScore, 76);
});

test('out of band above and below, on the limits, and the counts of the text', () => {
  // 18 and 8 sit on the limits and are in band; 18.01 is above, 7.99 below.
  // 2 of 6 = 33 % > 15 % → warn. mean 12.6667, σ 4.1137, cv 32.48 % → no
  // uniformity points; score 4/6 × 60 = 40, D.
  const { record: r, flags } = run(stack(1, 2, 3, [18, 8, 18.01, 7.99, 12, 12], 1));
  assert.deepEqual(r.oob, [{ v: 18.01, li: 0, ri: 0, pi: 2 }, { v: 7.99, li: 0, ri: 1, pi: 0 }]);
  assert.deepEqual([...flags], [['0-0-2-1', 'oob'], ['0-1-0-1', 'oob']]);
  assert.deepEqual([r.inBandCount, r.uScore, r.scoreGrade], [4, 40, 'D']);
  assert.equal(r.cvScore, 0);
  assert.deepEqual(texts({ record: r }), [['warn', '🚨', '2 readings (33%) outside target 8–18% · 1 too high, 1 too low']]);

  // One low reading of nine: 11 % → info; it is out of band, not an outlier.
  // inBand 8/9 × 60 = 53.33, cv 9.7532 % → 40 × 0.609872 = 24.39; 77.73 → 78.
  const low = run(stack(1, 3, 3, [10, 10, 10, 10, 7, 10, 10, 10, 10]));
  assert.deepEqual(texts(low), [['info', '🚨', '1 readings (11%) outside target 8–18% · all too low']]);
  assert.equal(low.record.uScore, 78);
  assert.deepEqual(low.record.outliers, []);

  // Only above: "all too high"; band limits in their shortest form.
  assert.deepEqual(texts(run(stack(1, 1, 3, [19, 10, 10]), 8.5, 17.25)),
    [['warn', '🚨', '1 readings (33%) outside target 8.5–17.25% · all too high']]);
});

test('an open side of the band and a band upside down', () => {
  // Empty minimum: nothing is too low, and the text shows the band as open.
  let r = run(stack(1, 1, 3, [5, 10, 19]), NaN, 18);
  assert.deepEqual(r.record.oob.map((c) => c.v), [19]);
  assert.equal(r.record.insights[0].text, '1 readings (33%) outside target ≤18% · all too high');
  assert.ok(Number.isNaN(r.record.tMin));
  r = run(stack(1, 1, 3, [5, 10, 19]), 8, NaN);
  assert.equal(r.record.insights[0].text, '1 readings (33%) outside target ≥8% · all too low');
  assert.deepEqual([bandText(NaN, 18), bandText(8, NaN), bandText(0, 18)], ['≤18%', '≥8%', '0–18%']);

  // Minimum above maximum: every reading is out of band, each counted once.
  r = run(stack(1, 1, 3, [5, 10, 19]), 18, 8);
  assert.equal(r.record.oob.length, 3);
  assert.equal(r.record.insights[0].text, '3 readings (100%) outside target 18–8% · 2 too high, 1 too low');
  assert.equal(r.record.uScore, 0);
});

test('all readings equal, all zero, and the 84.5 rounding', () => {
  // Eight readings of 12: σ 0, cv 0, score 100, only the good insight.
  let r = run(stack(2, 2, 2, [12, 12, 12, 12, 12, 12, 12, 12]));
  assert.deepEqual([r.record.std, r.record.cv, r.record.uScore, r.record.scoreGrade], [0, 0, 100, 'A']);
  assert.deepEqual(texts(r), [['good', '✅', 'Excellent uniformity — no significant patterns or outliers detected']]);
  // On the upper limit they are still in band.
  assert.equal(run(stack(1, 1, 2, [18, 18])).record.uScore, 100);

  // Every reading 0: no cv, no uniformity points, the score stays in range.
  r = run(stack(1, 1, 3, [0, 0, 0]), 0, 18);
  assert.deepEqual([r.record.cv, r.record.cvScore, r.record.uScore, r.record.scoreGrade], [null, 0, 60, 'C']);
  assert.equal(run(stack(1, 1, 3, [0, 0, 0])).record.uScore, 0);
  // A negative mean likewise never earns more than band adherence.
  assert.equal(run(stack(1, 1, 2, [-1, -3]), NaN, NaN).record.uScore, 60);

  // 14.45 and 17.55: mean 16, σ 1.55, cv 9.6875 %, cvScore 0.6125,
  // raw 60 + 24.5 = 84.5 → 85, A.
  r = run(stack(1, 1, 2, [14.45, 17.55]));
  assert.deepEqual([r.record.uScore, r.record.scoreGrade, r.record.uLabel], [85, 'A', 'Excellent']);
});

test('readings that are missing or not numbers are no readings', () => {
  // 10, (null), 12 and a fourth position past the list: N = 2, mean 11.
  // posMeans 10, null, 12, null: edge 10 against centre 12, d = −2.0 → info
  // (only above 2 is a warning).
  const r = run(stack(1, 1, 4, [10, null, 12]));
  assert.equal(r.record.allCount, 2);
  assert.equal(r.record.mean, 11);
  assert.deepEqual(r.record.posMeans, [10, null, 12, null]);
  assert.deepEqual(texts(r), [['info', '🎯', 'Centre positions run 2.0% higher — centre moisture retention']]);
  assert.equal(run(stack(1, 1, 3, [null, null, NaN])), null);
  assert.equal(run(stack(1, 1, 3, [])), null);
});

test('each reading order puts the same reading on its own display cell', () => {
  // 2 × 2 × 2, reading index 5 out of band. Its display cell per setting:
  //   rowmajor   5 = mli·4 + mri·2 + pi → bar 1, row 0, pos 1
  //   colmajor   5 = mli·4 + pi·2 + mri → bar 1, row 1, pos 0
  //   layermajor 5 = mri·4 + mli·2 + pi → bar 0, row 1, pos 1
  //   bottomup   bar 1 read from the bottom is display bar 0
  //   backfront  row 0 read from the back is display row 1
  //   rightleft  mirrors the drawing only
  const data = [12, 12, 12, 12, 12, 30, 12, 12];
  const cases = [
    [{}, '1-0-1-7'],
    [{ mapReadOrder: 'colmajor' }, '1-1-0-7'],
    [{ mapReadOrder: 'layermajor' }, '0-1-1-7'],
    [{ mapLayerDir: 'bottomup' }, '0-0-1-7'],
    [{ mapRowDir: 'backfront' }, '1-1-1-7'],
    [{ mapPosDir: 'rightleft' }, '1-0-1-7'],
  ];
  for (const [settings, key] of cases) {
    initMappingDefaults();
    Object.assign(mapping, settings);
    const { record, flags } = run(stack(2, 2, 2, data, 7));
    assert.deepEqual([...flags], [[key, 'oob']], JSON.stringify(settings));
    const [li, ri, pi] = key.split('-').map(Number);
    assert.deepEqual(record.oob, [{ v: 30, li, ri, pi }]);
  }
  assert.equal(smartFlagKey(0, 3, 5, 2), '0-3-5-2');
});

test('the record holds every field the reports print', () => {
  const { record } = run(stack(2, 1, 2, [11, 11, 10, 10], 3));
  assert.deepEqual(Object.keys(record).sort(), [
    'allCount', 'cv', 'cvScore', 'inBandCount', 'inBandPct', 'insights', 'layerMeans', 'mean', 'nLayers', 'nPos',
    'nRows', 'oob', 'outliers', 'posMeans', 'rowMeans', 'scoreGrade', 'stackName', 'std', 'tMax', 'tMin', 'uColor',
    'uLabel', 'uScore',
  ]);
  assert.deepEqual([record.stackName, record.nLayers, record.nRows, record.nPos], ['Stack 4', 2, 1, 2]);
  assert.deepEqual([record.rowMeans, record.posMeans], [[10.5], [10.5, 10.5]]);
});
