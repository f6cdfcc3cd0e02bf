// The statistics panel of the active stack.
import { S } from './workspace.js';
import { display } from './display-settings.js';
import { getMappedIndex } from './mapping.js';
import { tColor } from './color-scale.js';
import { formatFixed } from './number-format.js';

// Only numbers are readings; a project file writes a non-finite value as null.
const isReading = (v) => typeof v === 'number' && Number.isFinite(v);

// Figures of one stack, or null when it holds no readings. The overall figures
// cover the whole reading list, readings past the grid included; the per-bar
// means only the cells the reading order maps to a reading.
export function stackStats(st) {
  let n = 0, sum = 0, min = Infinity, max = -Infinity;
  for (const v of st.data) {
    if (!isReading(v)) continue;
    n++;
    sum += v;
    if (v < min) min = v;
    if (v > max) max = v;
  }
  if (n === 0) return null;
  const mean = sum / n;
  let sq = 0;
  for (const v of st.data) if (isReading(v)) sq += (v - mean) * (v - mean);
  const bars = [];
  for (let li = 0; li < st.nLayers; li++) {
    let bn = 0, bsum = 0;
    for (let ri = 0; ri < st.nRows; ri++) {
      for (let pi = 0; pi < st.nPos; pi++) {
        const idx = getMappedIndex(st, li, ri, pi);
        if (idx < st.data.length && isReading(st.data[idx])) { bn++; bsum += st.data[idx]; }
      }
    }
    if (bn > 0) bars.push({ li, mean: bsum / bn });
  }
  return { count: n, min, max, mean, std: Math.sqrt(sq / n), range: max - min, bars };
}

// The texts the panel shows for those figures.
export function statsTexts(stats) {
  return {
    mMin: formatFixed(stats.min, 1) + '%',
    mMax: formatFixed(stats.max, 1) + '%',
    mMean: formatFixed(stats.mean, 1) + '%',
    mStd: formatFixed(stats.std, 2),
    mRange: formatFixed(stats.range, 1) + '%',
    bars: stats.bars.map((b) => ({ label: 'L' + (b.li + 1), text: formatFixed(b.mean, 1) + '% avg', mean: b.mean })),
  };
}

function barLine(bar) {
  const line = document.createElement('div');
  line.className = 'ls-line';
  const label = document.createElement('span');
  label.className = 'ls-lbl';
  label.textContent = bar.label;
  const strip = document.createElement('div');
  strip.className = 'ls-strip';
  const [r, g, b] = tColor(bar.mean, display.minT, display.maxT).map(Math.round);
  strip.style.background = `rgb(${r},${g},${b})`;
  const value = document.createElement('span');
  value.className = 'ls-val';
  value.textContent = bar.text;
  line.append(label, strip, value);
  return line;
}

// An empty active stack leaves the last figures in place.
export function updateStats() {
  const stats = stackStats(S());
  if (!stats) return;
  const texts = statsTexts(stats);
  for (const id of ['mMin', 'mMax', 'mMean', 'mStd', 'mRange']) {
    const el = document.getElementById(id);
    if (el) el.textContent = texts[id];
  }
  const sec = document.getElementById('statSec');
  if (sec) sec.style.display = 'block';
  const list = document.getElementById('layerStats');
  if (!list) return;
  const head = document.createElement('div');
  head.className = 'ls-head';
  head.textContent = 'PER LAYER';
  list.replaceChildren(head, ...texts.bars.map(barLine));
}

export function exposeStatistics(target) {
  target.updateStats = updateStats;
}
