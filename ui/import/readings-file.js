// Readings files: one file holds the readings of one stack, with or without a
// header line. Everything here is pure, so the bulk loader, the analyses and
// node tests can use it directly; load-readings.js loads what it plans.
import {
  lineRanges, rangesOfLines, numberAt, integerAt, lastNumberEnd, columnNumbers, allNumbers,
  columnMaxima, singleCommas, hasLineOfSeveralNumbers,
} from './readings-scan.js';

// Value-column names in priority order, and the coordinate-column names.
export const VALUE_NAMES = ['value', 'moisture', 'mc', 'reading', 'measurement', 'val'];
export const COORD_NAMES = {
  layer: ['layer', 'layers', 'lay'],
  row: ['row', 'rows'],
  pos: ['position', 'pos', 'p'],
};

// Commas and tabs separate cells; a run of them counts as one separator.
const SEPARATORS = /[,\t]+/;

export function splitCells(line) {
  return line.split(SEPARATORS);
}

export function trimmedCells(line) {
  return splitCells(line).map((c) => c.trim());
}

// The leading number of a cell (12.5% reads 12.5), or NaN when it has none.
// An infinite value (the word Infinity, or beyond double range) is no reading.
export function leadingNumber(cell) {
  return numberAt(cell, 0, cell.length);
}

// The whole trimmed cell is a number; 0x/0o/0b integers count, and so does
// the empty cell, which the header tests exclude themselves.
export function isFullCellNumber(cell) {
  return !Number.isNaN(Number(cell));
}

// The leading integer of a cell (3.7 reads 3, 0x1A reads 26), or NaN.
export function leadingInteger(cell) {
  return integerAt(cell, 0, cell.length);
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

// Text after the last number of a trimmed line is a comment: keep the cells up
// to the last one with a number, cut that one right after its number, and
// join the kept cells with single commas. A line without a number stays.
export function stripComment(line) {
  const end = lastNumberEnd(line, 0, line.length);
  if (end < 0) return line;
  return singleCommas(line.slice(0, end));
}

// The lines a single-file load works on: trimmed, comments stripped, empty ones gone.
export function prepareLines(txt) {
  const text = String(txt);
  const ranges = lineRanges(text, false);
  const out = [];
  for (let r = 0; r < ranges.length; r += 2) out.push(stripComment(text.slice(ranges[r], ranges[r + 1])));
  return out;
}

// The trimmed cells of the first line when the general reading takes it for a
// header (any of its cells is text), else null.
function headerOfLines(text, ranges) {
  if (ranges.length === 0) return null;
  const cells = trimmedCells(text.slice(ranges[0], ranges[1]));
  return cells.some((c) => c !== '' && !isFullCellNumber(c)) ? cells : null;
}

function numsOfLines(text, ranges) {
  if (ranges.length === 0) return [];
  const headerCells = headerOfLines(text, ranges);
  if (headerCells) {
    const col = findValueColumn(headerCells);
    return col >= 0 ? columnNumbers(text, ranges, col) : allNumbers(text, ranges, 1);
  }
  return allNumbers(text, ranges, 0);
}

// The readings of a whole text, in file order. The first line is a header
// when any of its cells is text; without a known value column the numbers of
// every later cell are read. No comment strip here.
export function parseNums(txt) {
  const text = String(txt);
  return numsOfLines(text, lineRanges(text, false));
}

// parseNums with what it read the text as: the readings, and whether they
// came from under a header that names no value column while some line there
// holds several numbers. Such a file is columns nobody named (a timestamp, a
// serial number and a reading per line) and every number of it would become
// a reading; a title line over one number per line is a plain list.
export function readNums(txt) {
  const text = String(txt);
  const ranges = lineRanges(text, false);
  const headerCells = headerOfLines(text, ranges);
  const unnamedColumns = headerCells !== null && findValueColumn(headerCells) < 0 &&
    hasLineOfSeveralNumbers(text, ranges, 1);
  return { nums: numsOfLines(text, ranges), unnamedColumns };
}

// The readings of column colIdx from the second line on; a line without a
// number there adds nothing.
export function extractColNums(lines, colIdx) {
  const { text, ranges } = rangesOfLines(lines);
  return columnNumbers(text, ranges, colIdx);
}

function dimsOfLines(text, ranges, headerCells) {
  const names = headerCells.map(normaliseHeader);
  const leftmost = (list) => names.findIndex((n) => list.includes(n));
  const cols = [leftmost(COORD_NAMES.layer), leftmost(COORD_NAMES.row), leftmost(COORD_NAMES.pos)];
  if (cols.some((c) => c < 0)) return null;
  const max = columnMaxima(text, ranges, cols);
  if (max.some((m) => m === 0)) return null;
  return { nLayers: max[0], nRows: max[1], nPos: max[2] };
}

// The largest layer, row and position numbers, or null when a coordinate
// column is missing or holds no positive number. Coordinates only size the grid.
export function detectDimsFromCSV(lines, headerCells) {
  const { text, ranges } = rangesOfLines(lines);
  return dimsOfLines(text, ranges, headerCells);
}

// What a single-file load comes to, without doing it: nothing to load, readings
// (with dimensions when the header names the coordinate columns), or a header
// whose value column the user has to pick. Works on the prepared lines as
// ranges of the one text, so a large file costs no string per line.
export function planLoad(txt) {
  const text = String(txt);
  const ranges = lineRanges(text, true);
  if (ranges.length === 0) return { kind: 'empty' };
  const first = singleCommas(text.slice(ranges[0], ranges[1]));
  const headerCells = trimmedCells(first);
  // Only the first cell decides: "Layer,1" is a header, "1,Layer" is data.
  if (headerCells[0] === '' || isFullCellNumber(headerCells[0])) {
    return { kind: 'readings', nums: numsOfLines(text, ranges), dims: null };
  }
  const col = findValueColumn(headerCells);
  // The picker reads the prepared lines as ranges of the text too: a wide
  // file of many thousand lines makes no string per line.
  if (col < 0) return { kind: 'pick', text, ranges, headerCells };
  return { kind: 'readings', nums: columnNumbers(text, ranges, col), dims: dimsOfLines(text, ranges, headerCells) };
}

// The readings and dimensions of column col of a file the picker was shown.
export function readColumn(text, ranges, headerCells, col) {
  return { nums: columnNumbers(text, ranges, col), dims: dimsOfLines(text, ranges, headerCells) };
}
