// The rules of the bulk loader as pure functions: reading one file into a
// slot, the grid's size, the texts it shows, folder order and paths, and the
// stacks that "Load All" makes from the filled slots.
import { makeStack, STACK_SPACING } from '../model/stack.js';
import { cutText } from '../model/text-cut.js';
import { readNums, detectDimsFromCSV, trimmedCells, leadingInteger } from './readings-file.js';
import { fitCounts } from './load-rules.js';

export const GRID_LIMITS = Object.freeze({
  cols: { fallback: 2, min: 1, max: 10 },
  rows: { fallback: 6, min: 1, max: 20 },
});

// A typed grid size: its leading integer, the fallback for 0 or no number,
// held to the limits.
export function readGridEntry(text, which) {
  const lim = GRID_LIMITS[which];
  const v = leadingInteger(String(text));
  if (!Number.isFinite(v) || v === 0) return lim.fallback;
  return Math.min(lim.max, Math.max(lim.min, v));
}

// Rows enough for `files` files at `cols` columns; the rows never shrink here
// and may pass what can be typed.
export function rowsForFiles(files, cols, rows) {
  return files > cols * rows ? Math.ceil(files / cols) : rows;
}

export const VALUE_COLUMN_NAMES_TEXT = 'value, moisture, mc, reading, measurement or val';

// The bulk path has no column picker: a header without a value column over
// lines of several numbers would otherwise load every number under it,
// coordinates included, as readings.
export function refusedText(fname) {
  return 'Not loaded: ' + fname + ' — its header names no value column (' + VALUE_COLUMN_NAMES_TEXT + ')';
}

function rawLines(text) {
  return text.trim().split('\n').map((l) => l.trim()).filter((l) => l !== '');
}

// One file's raw text (no comment strip): "empty" when it holds no reading,
// "noValueColumn" when its header names none over lines of several numbers,
// else the readings and the detected dimensions (null without coordinate
// columns).
export function parseBulkText(txt) {
  const text = String(txt);
  const { nums, unnamedColumns } = readNums(text);
  if (nums.length === 0) return { kind: 'empty' };
  if (unnamedColumns) return { kind: 'noValueColumn' };
  const lines = rawLines(text);
  return { kind: 'ok', nums, dims: detectDimsFromCSV(lines, trimmedCells(lines[0])) };
}

// The stack name a file gives: its name less one final .csv or .txt.
export function slotName(fname) {
  return String(fname).replace(/\.(csv|txt)$/i, '');
}

export function shortName(name) {
  return cutText(name, 20, '...');
}

export function slotPointsText(slot) {
  let t = '✓ ' + slot.nums.length + ' values';
  if (slot.dims) t += ' · ' + slot.dims.nLayers + 'L × ' + slot.dims.nRows + 'R × ' + slot.dims.nPos + 'P';
  return t;
}

export function gridStatusText(filled, slots) {
  if (filled === 0) return 'Drop CSV files onto the slots below';
  return filled + ' of ' + slots + ' slots assigned — click Load All to apply';
}

export function loadingText(total, done) {
  return 'Loading ' + total + ' files…' + (done > 0 ? ' ' + done + '/' + total : '');
}

export function folderStatusText(loaded, skipped) {
  return loaded + ' CSV' + (loaded === 1 ? '' : 's') + ' loaded from folder' + (skipped > 0 ? ' · ' + skipped + ' skipped' : '');
}

export function isReadingsFileName(name) {
  return /\.(csv|txt)$/i.test(name);
}

// Natural order by the user's collation: stack2 before stack10.
export function naturalSort(names) {
  const coll = new Intl.Collator(undefined, { numeric: true });
  return [...names].sort(coll.compare);
}

const separatorOf = (path) => (path.includes('/') ? '/' : '\\');

export function joinPath(folder, name) {
  const f = String(folder);
  const sep = separatorOf(f);
  return (f.endsWith(sep) ? f : f + sep) + name;
}

// The folder part of a picked file's path: the text before its last separator.
export function folderOf(path) {
  const p = String(path);
  const i = p.lastIndexOf(separatorOf(p));
  return i < 0 ? '' : p.slice(0, i);
}

export function fileNameOf(path) {
  const p = String(path);
  return p.slice(Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\')) + 1);
}

// What a slot filled from a live stack carries into "Load All" beside its
// name and readings, so that a stack the user did not touch comes back as it was.
const CARRIED_FIELDS = ['color', 'notes', 'nLayers', 'nRows', 'nPos', 'barL', 'barW', 'barH', 'barGap'];

export function slotFromStack(st) {
  const from = {};
  for (const k of CARRIED_FIELDS) from[k] = st[k];
  from.visibleLayers = [...st.visibleLayers];
  return { name: st.name, nums: st.data.slice(), dims: null, from };
}

// The new stacks for the filled slots, given as [slot index, slot] pairs in
// ascending slot order. `noted`: the row and position counts of the active
// stack before the replacement. Stacks stand on the floor as their slots do
// in a grid of `cols` columns, one bar width plus 4 apart along X and one bar
// length plus 4 toward negative Z (the widest and longest bars set the pitch,
// so that no two stacks overlap). Also returns the stacks whose counts had to
// be capped.
export function buildBulkStacks(filled, cols, noted) {
  const out = [];
  const capped = [];
  filled.forEach(([, slot], k) => {
    const st = makeStack(k);
    st.name = slot.name;
    st.data = slot.nums.slice();
    if (slot.from) {
      for (const key of CARRIED_FIELDS) st[key] = slot.from[key];
      st.visibleLayers = new Set(slot.from.visibleLayers);
    } else {
      const n = st.data.length;
      // file coordinates decide when there are some, whatever auto-fit says;
      // otherwise the bar count is fitted
      const base = out.length > 0 ? out[0] : noted;
      const fit = slot.dims
        ? fitCounts(n, st, slot.dims, false)
        : fitCounts(n, { nLayers: st.nLayers, nRows: base.nRows, nPos: base.nPos }, null, true);
      Object.assign(st, fit.counts);
      if (fit.capped.length) capped.push({ name: st.name, n, capped: fit.capped });
    }
    out.push(st);
  });
  const pitchX = Math.max(...out.map((st) => st.barW), 0) + STACK_SPACING;
  const pitchZ = Math.max(...out.map((st) => st.barL), 0) + STACK_SPACING;
  filled.forEach(([idx], k) => {
    out[k].posX = (idx % cols) * pitchX;
    out[k].posZ = -Math.floor(idx / cols) * pitchZ + 0;
    out[k].posY = 0;
  });
  return { stacks: out, capped };
}
