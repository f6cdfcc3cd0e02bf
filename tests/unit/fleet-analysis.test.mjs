// Grading stacks side by side: the band rule, one stack's result, the fleet
// average, and the same score as the smart analysis for the same band.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { makeStack, stackSnapshot } from '../../ui/model/stack.js';
import { mapping, initMappingDefaults } from '../../ui/model/mapping.js';
import { fleetAnalyzeStack, fleetBand, fleetAverage, gradeStacks } from '../../ui/analysis/fleet-compute.js';
import { computeSmartAnalysis } from '../../ui/analysis/smart-compute.js';

function stack(nLayers, nRows, nPos, data, id = 0) {
  const st = makeStack(id);
  Object.assign(st, { nLayers, nRows, nPos, data });
  return st;
}

beforeEach(() => initMappingDefaults());

test('the fleet band: an empty, unreadable or zero entry takes 8 or 18', () => {
  const cases = [
    ['', '', 8, 18], ['0', '0', 8, 18], ['abc', '-', 8, 18], [undefined, null, 8, 18],
    ['7.5', '20', 7.5, 20], ['9 %', '17.25', 9, 17.25], ['-2', '0.5', -2, 0.5],
  ];
  for (const [lo, hi, tMin, tMax] of cases) assert.deepEqual(fleetBand(lo, hi), { tMin, tMax }, `${lo} / ${hi}`);
});

test('one graded stack: its cells, figures, out-of-band cells and grade', () => {
  // 1 × 2 × 2 of 10, 20, 12, (null): N = 3, mean 14, σ √(16 + 36 + 4)/3 = 4.3205,
  // cv 30.861 % → no uniformity points; 20 is out of 8–18: 2/3 × 60 = 40, D.
  const st = stack(1, 2, 2, [10, 20, 12, null], 5);
  const r = fleetAnalyzeStack(st, 8, 18);
  assert.equal(r.st, st);
  assert.deepEqual(r.all, [{ v: 10, li: 0, ri: 0, pi: 0 }, { v: 20, li: 0, ri: 0, pi: 1 }, { v: 12, li: 0, ri: 1, pi: 0 }]);
  assert.deepEqual(r.vals, [10, 20, 12]);
  assert.equal(r.mean, 14);
  assert.ok(Math.abs(r.std - 4.320493798938574) < 1e-9);
  assert.deepEqual(r.oob, [{ v: 20, li: 0, ri: 0, pi: 1 }]);
  assert.deepEqual([r.inBandPct, r.uScore, r.grade, r.label, r.color], [2 / 3, 40, 'D', 'Poor', '#f87171']);
  assert.deepEqual([r.minV, r.maxV, r.nLayers, r.nRows, r.nPos], [10, 20, 1, 2, 2]);
  // Nothing to grade: no readings, or none that is a number.
  assert.equal(fleetAnalyzeStack(stack(1, 1, 2, []), 8, 18), null);
  assert.equal(fleetAnalyzeStack(stack(1, 1, 2, [null, null]), 8, 18), null);
});

test('the fleet average of two stacks weighs their scores equally', () => {
  // 14.45 / 17.55: score 85 (raw 84.5). Four readings of 20, all above 18:
  // no band points, cv 0 → 40. (85 + 40) / 2 = 62.5 → 63, C.
  const results = gradeStacks([stack(1, 1, 2, [14.45, 17.55], 0), stack(1, 2, 2, [20, 20, 20, 20], 1)], 8, 18);
  assert.deepEqual(results.map((r) => [r.uScore, r.oob.length]), [[85, 0], [40, 4]]);
  assert.deepEqual(fleetAverage(results), { score: 63, grade: 'C', label: 'Fair', color: '#fb923c' });
  // Scores 78 and 91: 84.5 → 85, A on #4ade80.
  assert.deepEqual(fleetAverage([{ uScore: 78 }, { uScore: 91 }]), { score: 85, grade: 'A', label: 'Excellent', color: '#4ade80' });
  // Stacks without readings drop out.
  assert.equal(gradeStacks([stack(1, 1, 1, []), stack(1, 1, 1, [12])], 8, 18).length, 1);
});

test('the fleet gives the smart analysis\'s score for the same stack, band and reading order', () => {
  const stacks = [
    stack(2, 1, 2, [11, 11, 10, 10]), stack(1, 3, 3, [10, 10, 10, 10, 10, 17.2, 10, 10, 10]),
    stack(1, 2, 3, [18, 8, 18.01, 7.99, 12, 12]), stack(1, 1, 3, [0, 0, 0]), stack(1, 1, 2, [14.45, 17.55]),
    stack(3, 2, 2, [9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]),
  ];
  for (const order of ['rowmajor', 'colmajor', 'layermajor']) {
    mapping.mapReadOrder = order;
    for (const st of stacks) {
      for (const [tMin, tMax] of [[8, 18], [0, 18], [10, 15]]) {
        const smart = computeSmartAnalysis(st, tMin, tMax).record;
        const fleet = fleetAnalyzeStack(st, tMin, tMax);
        assert.deepEqual([fleet.uScore, fleet.grade, fleet.oob.length], [smart.uScore, smart.scoreGrade, smart.oob.length]);
      }
    }
  }
  // A stored stack form of another kiln is graded the same way.
  const st = stack(2, 1, 2, [11, 11, 10, 10]);
  assert.equal(fleetAnalyzeStack(stackSnapshot(st), 8, 18).uScore, 92);
});
