// The smart analysis of one stack against a target band, as pure functions:
// flags, figures, score, axis means and insights. The panel and the scene
// only show what these return.
import { formatFixed, formatShort } from '../model/number-format.js';
import {
  collectCells, cellFigures, isOutOfBand, uniformityScore, gradeForScore, exceeds, positionName,
} from './score.js';

// Key of a display cell of a stack in the flag map: bar, row, position, stack id.
export function smartFlagKey(li, ri, pi, stackId) {
  return li + '-' + ri + '-' + pi + '-' + stackId;
}

const meanOf = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;

// Mean reading per index of one axis, null where no cell has that index.
export function axisMeans(cells, axis, count) {
  const sum = new Array(count).fill(0);
  const n = new Array(count).fill(0);
  for (const c of cells) {
    const i = c[axis];
    if (i >= 0 && i < count) { sum[i] += c.v; n[i]++; }
  }
  return sum.map((s, i) => (n[i] > 0 ? s / n[i] : null));
}

const present = (xs) => xs.filter((x) => x !== null);

// d of two groups of axis means, each group averaged with equal weight, or
// null when either group is empty.
function halfDifference(first, second) {
  const a = present(first);
  const b = present(second);
  if (a.length === 0 || b.length === 0) return null;
  return meanOf(a) - meanOf(b);
}

function insight(type, icon, text) {
  return { type, icon, text };
}

function barGradient(layerMeans, nLayers) {
  const h = Math.floor(nLayers / 2);
  const d = halfDifference(layerMeans.slice(0, h), layerMeans.slice(h, nLayers));
  if (d === null || !exceeds(Math.abs(d), 0.8)) return null;
  const strong = exceeds(Math.abs(d), 2.5);
  const wetter = d > 0 ? 'top' : 'bottom';
  const drier = d > 0 ? 'bottom' : 'top';
  return insight(strong ? 'warn' : 'info', '📐',
    `${strong ? 'Strong' : 'Mild'} layer gradient — ${wetter} layers average ${formatFixed(Math.abs(d), 1)}% higher than ${drier}`);
}

function rowGradient(rowMeans, nRows) {
  if (nRows < 4) return null;
  const h = Math.floor(nRows / 2);
  const d = halfDifference(rowMeans.slice(0, h), rowMeans.slice(h, nRows));
  if (d === null || !exceeds(Math.abs(d), 0.8)) return null;
  return insight(exceeds(Math.abs(d), 2) ? 'warn' : 'info', '↔',
    `${d > 0 ? 'Front' : 'Back'} rows avg ${formatFixed(Math.abs(d), 1)}% higher — possible uneven airflow front-to-back`);
}

function edgeGradient(posMeans, nPos) {
  if (nPos < 4) return null;
  const d = halfDifference([posMeans[0], posMeans[nPos - 1]], posMeans.slice(1, nPos - 1));
  if (d === null || !exceeds(Math.abs(d), 0.8)) return null;
  return insight(exceeds(Math.abs(d), 2) ? 'warn' : 'info', '🎯',
    `${d > 0 ? 'Edge' : 'Centre'} positions run ${formatFixed(Math.abs(d), 1)}% higher — ${d > 0 ? 'edge exposure effect' : 'centre moisture retention'}`);
}

function extremeBar(layerMeans, mean, std) {
  let best = -1;
  let dist = -1;
  layerMeans.forEach((m, li) => {
    if (m === null) return;
    const d = Math.abs(m - mean);
    if (d > dist) { dist = d; best = li; }
  });
  if (best < 0 || !exceeds(dist, 1.5 * std)) return null;
  const m = layerMeans[best];
  const diff = m - mean;
  return insight('info', '📊',
    `Layer ${best + 1} is the most extreme — avg ${formatFixed(m, 1)}% (${diff > 0 ? '+' : ''}${formatFixed(diff, 1)}% vs stack mean)`);
}

// The band as the out-of-band text names it; an open side reads as open.
export function bandText(tMin, tMax) {
  const lo = Number.isNaN(tMin) ? null : formatShort(tMin);
  const hi = Number.isNaN(tMax) ? null : formatShort(tMax);
  if (lo !== null && hi !== null) return `${lo}–${hi}%`;
  if (hi !== null) return `≤${hi}%`;
  return `≥${lo}%`;
}

function outOfBand(oob, n, tMin, tMax) {
  if (oob.length === 0) return null;
  // A band whose minimum lies above its maximum puts a reading on both sides;
  // it is counted once, as too high when it lies above the maximum.
  const over = oob.filter((c) => c.v > tMax).length;
  const under = oob.length - over;
  const pct = formatFixed((oob.length / n) * 100, 0);
  const tail = over > 0 && under > 0 ? ` · ${over} too high, ${under} too low`
    : over > 0 ? ' · all too high' : ' · all too low';
  return insight(oob.length * 100 > 15 * n ? 'warn' : 'info', '🚨',
    `${oob.length} readings (${pct}%) outside target ${bandText(tMin, tMax)}${tail}`);
}

function outlierInsight(outliers, mean) {
  if (outliers.length === 0) return null;
  let worst = outliers[0];
  for (const c of outliers) if (Math.abs(c.v - mean) > Math.abs(worst.v - mean)) worst = c;
  const n = outliers.length;
  return insight('warn', '⚠',
    `${n} statistical outlier${n > 1 ? 's' : ''} (>2σ) · worst: L${worst.li + 1} R${worst.ri + 1} ${positionName(worst.pi)} = ${formatFixed(worst.v, 1)}%`);
}

export const GOOD_INSIGHT_TEXT = 'Excellent uniformity — no significant patterns or outliers detected';

export function smartInsights(r) {
  const list = [
    barGradient(r.layerMeans, r.nLayers),
    rowGradient(r.rowMeans, r.nRows),
    edgeGradient(r.posMeans, r.nPos),
    extremeBar(r.layerMeans, r.mean, r.std),
    outOfBand(r.oob, r.allCount, r.tMin, r.tMax),
    outlierInsight(r.outliers, r.mean),
  ].filter(Boolean);
  if (list.length === 0) list.push(insight('good', '✅', GOOD_INSIGHT_TEXT));
  return list;
}

// The whole analysis of stack `st` against tMin..tMax (NaN for an open side).
// Returns null when no cell holds a reading; otherwise the analysis record
// (every field of the last-analysis record but its time) and the flag map.
export function computeSmartAnalysis(st, tMin, tMax) {
  const cells = collectCells(st);
  const n = cells.length;
  if (n === 0) return null;
  const { mean, std, cv } = cellFigures(cells);
  const flags = new Map();
  const oob = [];
  const outliers = [];
  for (const c of cells) {
    if (isOutOfBand(c.v, tMin, tMax)) {
      oob.push(c);
      flags.set(smartFlagKey(c.li, c.ri, c.pi, st.id), 'oob');
    } else if (exceeds(Math.abs(c.v - mean), 2 * std)) {
      outliers.push(c);
      flags.set(smartFlagKey(c.li, c.ri, c.pi, st.id), 'outlier');
    }
  }
  const inBandCount = n - oob.length;
  const inBandPct = inBandCount / n;
  const { cvScore, uScore } = uniformityScore(inBandPct, cv);
  const g = gradeForScore(uScore);
  const record = {
    stackName: st.name,
    tMin,
    tMax,
    uScore,
    scoreGrade: g.grade,
    uLabel: g.label,
    uColor: g.color,
    mean,
    std,
    cv,
    cvScore,
    inBandCount,
    inBandPct,
    oob,
    outliers,
    insights: [],
    layerMeans: axisMeans(cells, 'li', st.nLayers),
    rowMeans: axisMeans(cells, 'ri', st.nRows),
    posMeans: axisMeans(cells, 'pi', st.nPos),
    nLayers: st.nLayers,
    nRows: st.nRows,
    nPos: st.nPos,
    allCount: n,
  };
  record.insights = smartInsights(record);
  return { record, flags };
}
