// The rules of picking, the hover tooltip and the value-label focus, as
// plain functions of numbers and records.
import { formatFixed } from '../model/number-format.js';

// A press and release count as a click when the pointer moved less than this
// many layout pixels either way, so the end of an orbit or pan picks nothing.
export const CLICK_SLOP = 4;

export function isClick(dx, dy) {
  return Math.abs(dx) < CLICK_SLOP && Math.abs(dy) < CLICK_SLOP;
}

// An extreme's outline wraps its cell, so it wins ties and near-ties.
export const OUTLINE_MARGIN = 0.5;

export function outlineWins(outlineT, cellT) {
  if (outlineT === null || outlineT === undefined) return false;
  return cellT === null || cellT === undefined || outlineT <= cellT + OUTLINE_MARGIN;
}

// The bars whose value labels the focus scan shows: the bar of the stack
// whose centre lies nearest to the look-at height plus 2.5 bar heights (the
// upper bar on a tie) and the one below it. Bar indices from 0 at the top.
export function focusBars(st, lookAtY) {
  const step = st.barH + st.barGap;
  const yTop = st.posY + (st.nLayers * step - st.barGap) / 2 - st.barH / 2;
  const target = lookAtY + 2.5 * st.barH;
  let snap = 0, best = Infinity;
  for (let i = 0; i < st.nLayers; i++) {
    const d = Math.abs(yTop - i * step - target);
    if (d < best) {
      best = d;
      snap = i;
    }
  }
  return [snap, snap + 1];
}

// The three tooltip lines of a reading record: the stack name, the cell and
// the value with its place on the colour scale.
export function tooltipTexts(rec, minT, maxT) {
  const d = maxT - minT || 1;
  const frac = Math.max(0, Math.min(1, (rec.v - minT) / d));
  return {
    name: rec.stackName === undefined || rec.stackName === null ? '' : String(rec.stackName),
    cell: 'Layer ' + rec.layer + ' · Row ' + rec.row + ' · Pos ' + rec.pos,
    value: formatFixed(rec.v, 2) + '%',
    scale: formatFixed(frac * 100, 0) + '% of scale',
  };
}
