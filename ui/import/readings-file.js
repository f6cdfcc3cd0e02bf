// Readings files: one file holds the readings of one stack, with or without a
// header line. Everything here except loadCSVText is pure, so the bulk loader,
// the analyses and node tests can use it directly.
import { showAppToast } from '../workspace/toast.js';
import { finishStackLoad } from './load-readings.js';
import { showColPicker } from './column-picker.js';

// Value-column names in priority order, and the coordinate-column names.
export const VALUE_NAMES = ['value', 'moisture', 'mc', 'reading', 'measurement', 'val'];
export const COORD_NAMES = {
  layer: ['layer', 'layers', 'lay'],
  row: ['row', 'rows'],
  pos: ['position', 'pos', 'p'],
};

// Commas and tabs separate cells; a run of them counts as one separator.
const SEPARATORS = /[,\t]+/;
// A CR right before the LF belongs to the line end; a lone CR ends nothing.
const LINE_END = /\r?\n/;
// `\s` is the same white-space set as String.prototype.trim: Unicode spaces,
// line terminators, no-break spaces and the byte-order mark.
const LEADING_NUMBER = /^\s*[+-]?(?:Infinity|(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)/;

export function splitCells(line) {
  return line.split(SEPARATORS);
}

export function trimmedCells(line) {
  return splitCells(line).map((c) => c.trim());
}

// The leading number of a cell (12.5% reads 12.5), or NaN when it has none.
// An infinite value (the word Infinity, or beyond double range) is no reading.
export function leadingNumber(cell) {
  const v = parseFloat(cell);
  return Number.isFinite(v) ? v : NaN;
}

// The whole trimmed cell is a number; 0x/0o/0b integers count, and so does
// the empty cell, which the header tests exclude themselves.
export function isFullCellNumber(cell) {
  return !Number.isNaN(Number(cell));
}

// The leading integer of a cell (3.7 reads 3, 0x1A reads 26), or NaN.
export function leadingInteger(cell) {
  return parseInt(cell);
}

export function normaliseHeader(cell) {
  return cell.toLowerCase().replace(/[^a-z0-9]/g, '');
}

// Index of the value column among the header cells, or -1: the first name of
// the priority list that any cell bears wins, the leftmost such cell among several.
export function findValueColumn(headerCells) {
  const names = headerCells.map(normaliseHeader);
  for (const name of VALUE_NAMES) {
    const i = names.indexOf(name);
    if (i >= 0) return i;
  }
  return -1;
}

// Text after the last number of a line is a comment: keep the cells up to the
// last one with a number, cut that one right after its number, join with commas.
export function stripComment(line) {
  const cells = splitCells(line);
  for (let k = cells.length - 1; k >= 0; k--) {
    const cell = cells[k];
    if (Number.isNaN(leadingNumber(cell))) continue;
    const cut = cell.match(LEADING_NUMBER)[0];
    if (k === cells.length - 1 && cut.length === cell.length && !line.includes('\t') && !/,,/.test(line)) return line;
    cells.length = k + 1;
    cells[k] = cut;
    return cells.join(',');
  }
  return line;
}

function rawLines(txt) {
  const out = [];
  for (const l of txt.trim().split(LINE_END)) {
    const t = l.trim();
    if (t !== '') out.push(t);
  }
  return out;
}

// The lines a single-file load works on: trimmed, comments stripped, empty ones gone.
export function prepareLines(txt) {
  const out = [];
  for (const l of txt.trim().split(LINE_END)) {
    const t = l.trim();
    if (t === '') continue;
    const s = stripComment(t);
    if (s !== '') out.push(s);
  }
  return out;
}

function pushLeadingNumbers(out, line) {
  for (const cell of splitCells(line)) {
    const v = leadingNumber(cell);
    if (v === v) out.push(v);
  }
}

// The readings of a whole text, in file order. The first line is a header
// when any of its cells is text; without a known value column the numbers of
// every later cell are read.
export function parseNums(txt) {
  const lines = rawLines(txt);
  if (lines.length === 0) return [];
  const headerCells = trimmedCells(lines[0]);
  const hasHeader = headerCells.some((c) => c !== '' && !isFullCellNumber(c));
  const out = [];
  if (hasHeader) {
    const col = findValueColumn(headerCells);
    if (col >= 0) return extractColNums(lines, col);
    for (let i = 1; i < lines.length; i++) pushLeadingNumbers(out, lines[i]);
    return out;
  }
  for (const line of lines) pushLeadingNumbers(out, line);
  return out;
}

// The readings of column colIdx from the second line on; a line without a
// number there adds nothing.
export function extractColNums(lines, colIdx) {
  const out = [];
  for (let i = 1; i < lines.length; i++) {
    const cell = splitCells(lines[i])[colIdx];
    if (cell === undefined) continue;
    const v = leadingNumber(cell);
    if (v === v) out.push(v);
  }
  return out;
}

// The largest layer, row and position numbers, or null when a coordinate
// column is missing or holds no positive number. Coordinates only size the grid.
export function detectDimsFromCSV(lines, headerCells) {
  const names = headerCells.map(normaliseHeader);
  const leftmost = (list) => names.findIndex((n) => list.includes(n));
  const cols = [leftmost(COORD_NAMES.layer), leftmost(COORD_NAMES.row), leftmost(COORD_NAMES.pos)];
  if (cols.some((c) => c < 0)) return null;
  const max = [0, 0, 0];
  for (let i = 1; i < lines.length; i++) {
    const cells = splitCells(lines[i]);
    for (let j = 0; j < 3; j++) {
      const cell = cells[cols[j]];
      if (cell === undefined) continue;
      const v = leadingInteger(cell);
      if (v > max[j]) max[j] = v;
    }
  }
  if (max.some((m) => m === 0)) return null;
  return { nLayers: max[0], nRows: max[1], nPos: max[2] };
}

// What a single-file load comes to, without doing it: nothing to load, readings
// (with dimensions when the header names the coordinate columns), or a header
// whose value column the user has to pick.
export function planLoad(txt) {
  const lines = prepareLines(txt);
  if (lines.length === 0) return { kind: 'empty' };
  const headerCells = trimmedCells(lines[0]);
  const first = headerCells[0];
  if (first === '' || isFullCellNumber(first)) {
    return { kind: 'readings', nums: parseNums(lines.join('\n')), dims: null };
  }
  const col = findValueColumn(headerCells);
  if (col < 0) return { kind: 'pick', lines, headerCells };
  return { kind: 'readings', nums: extractColNums(lines, col), dims: detectDimsFromCSV(lines, headerCells) };
}

// The readings and dimensions of column col of a prepared file.
export function readColumn(lines, headerCells, col) {
  return { nums: extractColNums(lines, col), dims: detectDimsFromCSV(lines, headerCells) };
}

// Loads one readings file into one stack (the active one when targetId is absent).
export function loadCSVText(txt, name, targetId) {
  const plan = planLoad(String(txt));
  if (plan.kind === 'empty') {
    showAppToast('File appears to be empty.', 'warn');
    return;
  }
  if (plan.kind === 'pick') {
    showColPicker(plan.lines, plan.headerCells, (col) => {
      const { nums, dims } = readColumn(plan.lines, plan.headerCells, col);
      finishStackLoad(nums, name, targetId, dims || undefined);
    });
    return;
  }
  finishStackLoad(plan.nums, name, targetId, plan.dims || undefined);
}
