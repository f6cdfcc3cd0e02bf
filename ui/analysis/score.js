// The parts the smart analysis, the fleet analysis and the reports share: the
// cells of a stack in analysis order, their figures, the uniformity score and
// the one grade rule. Pure: no page, no scene.
import { getMappedIndex } from '../model/mapping.js';
import { POSNAMES } from '../model/stack.js';

// Grade rule, tested from the top; each threshold is inclusive.
const GRADES = [
  { min: 85, grade: 'A', label: 'Excellent', color: '#4ade80' },
  { min: 70, grade: 'B', label: 'Good', color: '#a3e635' },
  { min: 50, grade: 'C', label: 'Fair', color: '#fb923c' },
];
const GRADE_D = { grade: 'D', label: 'Poor', color: '#f87171' };

// Every screen that shows the thresholds writes them exactly so.
export const THRESHOLDS_TEXT = 'A ≥85 · B ≥70 · C ≥50 · D <50';

export function gradeForScore(score) {
  const g = GRADES.find((row) => score >= row.min) || GRADE_D;
  return { grade: g.grade, label: g.label, color: g.color };
}

// Only numbers are readings; a project file writes a non-finite value as null.
export const isReading = (v) => typeof v === 'number' && Number.isFinite(v);

// Differences of means carry floating-point noise of a few units in the last
// place; a figure that equals its limit in exact arithmetic must not pass it
// (a reading exactly 2σ from the mean is no outlier, a gradient of exactly
// 0.8 is none). The margin is far below any difference a reading can show.
export function exceeds(value, limit) {
  return value - limit > 1e-9 * Math.max(1, Math.abs(limit));
}

// Whole-number results round halves up. The raw score 84.5 can come out of the
// sum as 84.49999999999999, so the sum is first taken to nine decimals.
export function roundHalfUp(x) {
  return Math.floor(Number(x.toFixed(9)) + 0.5);
}

// An analysis cell: the reading and its display bar, row and position.
export function analysisCell(v, li, ri, pi) {
  return { v, li, ri, pi };
}

// The cells that hold a reading: bars from the top, rows from the front,
// positions in index order (the order every tie is settled by), each found
// through the reading order with the stack's own counts.
export function collectCells(st) {
  const data = Array.isArray(st.data) ? st.data : [];
  const cells = [];
  for (let li = 0; li < st.nLayers; li++) {
    for (let ri = 0; ri < st.nRows; ri++) {
      for (let pi = 0; pi < st.nPos; pi++) {
        const idx = getMappedIndex(st, li, ri, pi);
        if (idx < data.length && isReading(data[idx])) cells.push(analysisCell(data[idx], li, ri, pi));
      }
    }
  }
  return cells;
}

// Mean, population standard deviation and coefficient of variation (in %).
// The cv needs a positive mean: with every reading 0, or a mean below zero,
// it is null, and the score gives no uniformity points for it.
export function cellFigures(cells) {
  const n = cells.length;
  let sum = 0;
  for (const c of cells) sum += c.v;
  const mean = sum / n;
  let sq = 0;
  for (const c of cells) sq += (c.v - mean) * (c.v - mean);
  const std = Math.sqrt(sq / n);
  const cv = mean > 0 ? (std / mean) * 100 : null;
  return { mean, std, cv };
}

// Out of band: below tMin or above tMax. An open side (NaN) holds nothing.
export function isOutOfBand(v, tMin, tMax) {
  return v < tMin || v > tMax;
}

// The score: 60 % band adherence and 40 % uniformity; a cv of 25 % or more,
// or none at all, earns no uniformity points. Always within 0 to 100.
export function uniformityScore(inBandPct, cv) {
  const cvScore = cv === null || !Number.isFinite(cv) ? 0 : Math.min(1, Math.max(0, 1 - cv / 25));
  return { cvScore, uScore: roundHalfUp(inBandPct * 60 + cvScore * 40) };
}

// A position as analysis texts name it: its letter, its number past the twelfth.
export function positionName(pi) {
  return pi < POSNAMES.length ? POSNAMES[pi] : String(pi + 1);
}
