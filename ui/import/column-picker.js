// The column picker: when a readings file's header names no known value
// column, the user picks the column that holds the readings.
import { columnSummariesOf, rangesOfLines } from './readings-scan.js';

// The pending callback; opening the picker again replaces it, so only the
// latest file can be loaded from it.
let _colPickerCb = null;

// A card previews the first five readings of its column. The picker keeps
// only those and the column's range, not every reading of a wide file.
const PREVIEW_COUNT = 5;

function pickerColumn(ci, header, { count, values, min, max, sequential }) {
  // An index column 1, 2, 3, … is never moisture, whatever its range.
  const isMoist = min >= 0 && max <= 100 && max - min > 1 && !sequential;
  return { ci, header, count, first: values, min, max, isMoist };
}

// The columns worth offering, in column order, and the index (into that list)
// of the suggested one: the first moisture-like column, else the first. The
// file is read as its text and line ranges, the header line first.
export function pickerColumnsOf(text, ranges, headerCells) {
  const cols = [];
  columnSummariesOf(text, ranges, headerCells.length, PREVIEW_COUNT).forEach((sum, ci) => {
    if (sum.count > 0) cols.push(pickerColumn(ci, headerCells[ci], sum));
  });
  const moist = cols.findIndex((c) => c.isMoist);
  return { cols, suggested: cols.length === 0 ? -1 : moist >= 0 ? moist : 0 };
}

// The same for a list of prepared lines.
export function pickerColumns(lines, headerCells) {
  const { text, ranges } = rangesOfLines(lines);
  return pickerColumnsOf(text, ranges, headerCells);
}

export function rangeText(col) {
  return col.min.toFixed(2) + ' – ' + col.max.toFixed(2);
}

export function previewText(col) {
  return col.first.map((v) => v.toFixed(2)).join('  ·  ') + '…';
}

function line(cls, text) {
  const el = document.createElement('div');
  el.className = cls;
  el.textContent = text;
  return el;
}

function card(col, isSuggested, list) {
  const el = document.createElement('div');
  el.className = isSuggested ? 'tw-col-card tw-sel' : 'tw-col-card';
  el.dataset.ci = String(col.ci);
  // Header cells come from the file: text only, never markup.
  const hdr = line('tw-col-hdr', col.header);
  if (isSuggested) {
    const badge = document.createElement('span');
    badge.className = 'tw-badge';
    badge.textContent = 'suggested';
    hdr.append(' ', badge);
  }
  el.append(hdr, line('tw-col-range', rangeText(col)), line('tw-col-prev', previewText(col)));
  el.addEventListener('click', () => {
    for (const other of list.querySelectorAll('.tw-col-card')) other.classList.remove('tw-sel');
    el.classList.add('tw-sel');
  });
  return el;
}

// `text` and `ranges`: the file and its prepared line ranges, header first.
export function showColPicker(text, ranges, headerCells, callback) {
  _colPickerCb = callback;
  const modal = document.getElementById('colPickerModal');
  const list = document.getElementById('colPickerCols');
  if (!modal || !list) return;
  const { cols, suggested } = pickerColumnsOf(text, ranges, headerCells);
  list.replaceChildren(...cols.map((c, i) => card(c, i === suggested, list)));
  modal.style.display = 'flex';
}

function closePicker() {
  const modal = document.getElementById('colPickerModal');
  if (modal) modal.style.display = 'none';
  _colPickerCb = null;
}

function confirmPicker() {
  const selected = document.querySelector('#colPickerCols .tw-col-card.tw-sel');
  if (!selected) return;
  const cb = _colPickerCb;
  closePicker();
  if (cb) cb(Number(selected.dataset.ci));
}

// The picker's markup follows the page script, so this runs at window load.
export function wireColumnPicker() {
  const modal = document.getElementById('colPickerModal');
  const confirm = document.getElementById('colPickerConfirm');
  const cancel = document.getElementById('colPickerCancel');
  if (!modal || !confirm || !cancel) return;
  confirm.addEventListener('click', confirmPicker);
  cancel.addEventListener('click', closePicker);
  modal.addEventListener('click', (e) => {
    if (e.target === modal) closePicker();
  });
}
