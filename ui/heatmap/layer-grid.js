// The layer grid of one bar and the heatmap's layout, labels and texts, as
// pure functions: the panel draws what these give, and the layer report
// prints the same grid.
import { S } from '../model/workspace.js';
import { getMappedIndex } from '../model/mapping.js';
import { POSNAMES } from '../model/stack.js';
import { formatFixed } from '../model/number-format.js';

const isReading = (v) => typeof v === 'number' && Number.isFinite(v);

// Rows (0 = front) of positions (0 = A) of display bar li of `st`: each entry
// the cell's reading, or null when the cell has none (its index lies past the
// reading list, or the entry there is no finite number). li must name a bar
// of the stack.
export function getLayerData(li, st = S()) {
  if (!Number.isInteger(li) || li < 0 || li >= st.nLayers) {
    throw new RangeError(`bar ${li} is not a bar of a stack of ${st.nLayers}`);
  }
  const data = Array.isArray(st.data) ? st.data : [];
  const grid = [];
  for (let ri = 0; ri < st.nRows; ri++) {
    const row = [];
    for (let pi = 0; pi < st.nPos; pi++) {
      const idx = getMappedIndex(st, li, ri, pi);
      row.push(idx < data.length && isReading(data[idx]) ? data[idx] : null);
    }
    grid.push(row);
  }
  return grid;
}

// A bar of the stack for a remembered bar index: the stack may have fewer
// bars than when the index was set.
export function clampBar(li, nLayers) {
  const last = Math.max(0, nLayers - 1);
  const i = Number.isFinite(li) ? Math.trunc(li) : 0;
  return Math.min(Math.max(0, i), last);
}

// Readings of a grid, row by row.
export function gridReadings(grid) {
  const out = [];
  for (const row of grid) for (const v of row) if (v !== null) out.push(v);
  return out;
}

// The bar of `st` nearest to bar li that holds a reading, the one above
// first when two are as near; null when no bar of the stack holds one.
export function nearestBarWithReadings(li, st = S()) {
  const holds = (b) => b >= 0 && b < st.nLayers && gridReadings(getLayerData(b, st)).length > 0;
  for (let d = 0; d < st.nLayers; d++) {
    if (holds(li - d)) return li - d;
    if (holds(li + d)) return li + d;
  }
  return null;
}

// Minimum, maximum, mean and population standard deviation of a bar's readings.
export function barStats(values) {
  let min = Infinity, max = -Infinity, sum = 0;
  for (const v of values) {
    if (v < min) min = v;
    if (v > max) max = v;
    sum += v;
  }
  const mean = sum / values.length;
  let sq = 0;
  for (const v of values) sq += (v - mean) * (v - mean);
  return { min, max, mean, std: Math.sqrt(sq / values.length) };
}

// The display row shown in column c: the first column is always the row that
// comes first in the reading order.
export function columnRow(c, nRows, rowDir) {
  return rowDir === 'backfront' ? nRows - 1 - c : c;
}

// The position shown on line j from the top: with "leftright" the last
// position is on top, with "rightleft" the first.
export function linePosition(j, nPos, posDir) {
  return posDir === 'rightleft' ? j : nPos - 1 - j;
}

export const rowLabel = (ri) => 'R' + (ri + 1);
export const posLabel = (p) => (p < POSNAMES.length ? POSNAMES[p] : 'P' + (p + 1));

export function heatTitle(li, nLayers) {
  const where = li === 0 ? 'top bar' : li === nLayers - 1 ? 'bottom bar' : 'middle';
  return `L${li + 1} of ${nLayers}  ·  ${where}`;
}

// The five statistic pills in their order.
export function heatPills(s) {
  return [
    { label: 'MIN', value: formatFixed(s.min, 1) + '%', color: '#60a5fa' },
    { label: 'MAX', value: formatFixed(s.max, 1) + '%', color: '#f87171' },
    { label: 'MEAN', value: formatFixed(s.mean, 1) + '%', color: '#fb923c' },
    { label: 'STD', value: formatFixed(s.std, 2), color: '#a78bfa' },
    { label: 'RNG', value: formatFixed(s.max - s.min, 1) + '%', color: '#4ade80' },
  ];
}

// Fixed bands of the drawing, in layout pixels.
export const HEAT = {
  gap: 3, top: 28, left: 32, avgW: 72, bottom: 24, radius: 5, minCellW: 44, minCellH: 32,
};

// Cell sizes and canvas size for a drawing area of inner size W by H.
export function heatLayout(W, H, R, P) {
  const g = HEAT.gap;
  const cellW = Math.max(HEAT.minCellW, Math.floor((W - 104 - g * (R - 1)) / R));
  const cellH = Math.max(HEAT.minCellH, Math.floor((H - 52 - g * (P - 1)) / P));
  const gridW = R * (cellW + g) - g;
  const gridH = P * (cellH + g) - g;
  return {
    cellW, cellH, gridW, gridH,
    width: HEAT.left + gridW + HEAT.avgW,
    height: HEAT.top + gridH + HEAT.bottom,
  };
}

// Top left corner of the cell of column c and line j.
export function cellOrigin(layout, c, j) {
  return { x: HEAT.left + c * (layout.cellW + HEAT.gap), y: HEAT.top + j * (layout.cellH + HEAT.gap) };
}

// Column and line under a point of the canvas, or null off the grid. The
// 3-pixel gaps right of and below a cell count as that cell.
export function cellAt(layout, R, P, px, py) {
  const c = Math.floor((px - HEAT.left) / (layout.cellW + HEAT.gap));
  const j = Math.floor((py - HEAT.top) / (layout.cellH + HEAT.gap));
  return c >= 0 && c < R && j >= 0 && j < P ? { c, j } : null;
}

// Backing-store factor: the device pixel ratio, 1 when none, at most 4.
export function backingScale(dpr) {
  return Math.min(dpr || 1, 4);
}

// Perceived lightness test of the label on a cell of unrounded colour rgb.
export function darkLabelOn([r, g, b]) {
  return 0.299 * r / 255 + 0.587 * g / 255 + 0.114 * b / 255 > 0.48;
}

export const cellFontSize = (cellH) => Math.max(13, Math.min(20, Math.floor(0.42 * cellH)));
export const avgFontSize = (cellH) => Math.max(10, Math.min(15, Math.floor(0.36 * cellH)));
export const avgTrackHeight = (cellH) => Math.max(4, Math.floor(0.22 * cellH));
