// Grading stacks side by side, as pure functions: one stack against a band
// (also a stack stored in another kiln, for the facility report), the band the
// fleet reads from the two inputs, and the fleet average.
import { numberAt } from '../import/readings-scan.js';
import {
  collectCells, cellFigures, isOutOfBand, uniformityScore, gradeForScore, roundHalfUp,
} from './score.js';

export const FLEET_DEFAULT_MIN = 8;
export const FLEET_DEFAULT_MAX = 18;

// The leading number of an entry's text, NaN when it has none.
export function leadingNumberOf(text) {
  const s = text === null || text === undefined ? '' : String(text);
  return numberAt(s, 0, s.length);
}

// The fleet's band: an empty, unreadable or zero entry takes the default.
export function fleetBand(minText, maxText) {
  const lo = leadingNumberOf(minText);
  const hi = leadingNumberOf(maxText);
  return {
    tMin: Number.isNaN(lo) || lo === 0 ? FLEET_DEFAULT_MIN : lo,
    tMax: Number.isNaN(hi) || hi === 0 ? FLEET_DEFAULT_MAX : hi,
  };
}

// One graded stack, or null when no cell of it holds a reading. The score is
// the smart analysis's score of the same stack, band and reading order.
export function fleetAnalyzeStack(st, tMin, tMax) {
  const all = collectCells(st);
  if (all.length === 0) return null;
  const vals = all.map((c) => c.v);
  const { mean, std, cv } = cellFigures(all);
  const oob = all.filter((c) => isOutOfBand(c.v, tMin, tMax));
  const inBandPct = (all.length - oob.length) / all.length;
  const { uScore } = uniformityScore(inBandPct, cv);
  const g = gradeForScore(uScore);
  let minV = Infinity;
  let maxV = -Infinity;
  for (const v of vals) {
    if (v < minV) minV = v;
    if (v > maxV) maxV = v;
  }
  return {
    st, all, vals, mean, std, cv, oob, inBandPct, uScore,
    grade: g.grade, label: g.label, color: g.color,
    minV, maxV, nLayers: st.nLayers, nRows: st.nRows, nPos: st.nPos,
  };
}

// Plain mean of the scores, not weighted by the stacks' sizes.
export function fleetAverage(results) {
  const score = roundHalfUp(results.reduce((a, r) => a + r.uScore, 0) / results.length);
  return { score, ...gradeForScore(score) };
}

// Every stack of a list that holds readings, graded in order.
export function gradeStacks(list, tMin, tMax) {
  return list.map((st) => fleetAnalyzeStack(st, tMin, tMax)).filter(Boolean);
}
