// The bulk loader: a grid of slots, one readings file per slot, filled by a
// pick, a drop or a whole folder read through the host; "Load All" replaces
// the live kiln's stacks with one stack per filled slot, laid out as the grid.
import { stacks, S, replaceStacks } from '../model/workspace.js';
import { display } from '../model/display-settings.js';
import { updateStats } from '../model/statistics.js';
import { showAppToast } from '../workspace/toast.js';
import { renderStackManagerSidebar, showAnalysisSection } from '../workspace/stack-list.js';
import { updateEmptyState } from '../workspace/empty-state.js';
import { syncLayoutControls } from '../workspace/settings-controls.js';
import { buildSceneAsync } from '../scene/rebuild.js';
import { buildLayerButtons } from '../workspace/layer-buttons.js';
import { dropStaleIsolation } from '../scene/isolation.js';
import { setAutoCameraDone } from '../view/orbit.js';
import { dropAnalysisState } from '../analysis/smart-analysis.js';
import { getHostDialog, getHostFs, askOpenPath, errorText } from '../projects/host-bridge.js';
import { colourRangeOf, cappedText } from './load-rules.js';
import {
  readGridEntry, rowsForFiles, refusedText, parseBulkText, slotName, shortName, slotPointsText, gridStatusText,
  loadingText, folderStatusText, isReadingsFileName, naturalSort, joinPath, folderOf, fileNameOf, slotFromStack,
  buildBulkStacks, GRID_LIMITS,
} from './bulk-rules.js';

export const BULK_FOLDER_KEY = 'trnwl_bulk_folder';
const CHOOSER_GUARD_MS = 800;

// Filled slots by index (row by row across the grid); kept while the loader
// is closed, refilled from the stacks each time it opens.
export const bulkFiles = new Map();
// Why a file was refused, by the index of the slot it left empty.
const slotNotes = new Map();
export let bulkCols = GRID_LIMITS.cols.fallback;
export let bulkRows = GRID_LIMITS.rows.fallback;
export let bulkLastFolder = '';
export let _bulkPickerActive = false;
let isOpen = false;
// A folder load fills slots only while it is the latest thing to have
// filled the grid: opening the loader, Clear and a newer folder load end it.
let generation = 0;

const byId = (id) => document.getElementById(id);

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// ---------------------------------------------------------------------------
// The remembered folder. Storage may be unavailable; the folder then lasts
// for this run only.
function readStoredFolder() {
  try {
    return localStorage.getItem(BULK_FOLDER_KEY) || '';
  } catch {
    return '';
  }
}

function rememberFolder(folder) {
  bulkLastFolder = folder;
  try {
    localStorage.setItem(BULK_FOLDER_KEY, folder);
  } catch {
    // storage unavailable
  }
}

const dialogExtra = () => (bulkLastFolder ? { defaultPath: bulkLastFolder } : {});

// ---------------------------------------------------------------------------
// Drawing.
function setStatus(text) {
  const s = byId('blkStatus');
  if (s) s.textContent = text;
}

function slotCount() {
  return bulkCols * bulkRows;
}

export function bulkRenderGrid() {
  const grid = byId('blkGrid');
  if (!grid) return;
  grid.style.gridTemplateColumns = `repeat(${bulkCols}, minmax(0, 1fr))`;
  const slots = [];
  for (let i = 0; i < slotCount(); i++) slots.push(slotElement(i));
  grid.replaceChildren(...slots);
  setStatus(gridStatusText(bulkFiles.size, slotCount()));
}

function slotElement(i) {
  const slot = el('div', 'blk-slot');
  const file = bulkFiles.get(i);
  slot.append(el('span', 'blk-n', '#' + (i + 1)));
  if (file) {
    slot.classList.add('has-file');
    const name = el('div', 'blk-fname', shortName(file.name));
    name.title = file.name;
    const del = el('button', 'blk-del', '✕');
    del.type = 'button';
    del.title = 'Remove';
    del.addEventListener('click', (e) => {
      e.stopPropagation();
      bulkFiles.delete(i);
      bulkRenderGrid();
    });
    slot.append(el('div', 'blk-icon', '📄'), name, el('div', 'blk-fpts', slotPointsText(file)), del);
  } else {
    slot.append(el('div', 'blk-icon', '+'), el('div', 'blk-fdrop', 'Slot ' + (i + 1) + ' — click to assign CSV'));
    if (slotNotes.has(i)) slot.append(el('div', 'blk-note', slotNotes.get(i)));
  }
  const input = el('input', 'blk-input');
  input.type = 'file';
  input.accept = '.csv,.txt';
  input.tabIndex = -1;
  // opening it from the slot's click must not click the slot again
  input.addEventListener('click', (e) => e.stopPropagation());
  input.addEventListener('change', () => {
    input.dataset.chosen = '1';
    _bulkPickerActive = false;
    const f = input.files && input.files[0];
    if (f) bulkReadFile(f, i);
    input.value = '';
  });
  slot.append(input);
  slot.addEventListener('click', (e) => {
    if (e.target instanceof Element && e.target.closest('.blk-del')) return;
    onSlotClick(i, input);
  });
  wireDrop(slot, i);
  return slot;
}

function wireDrop(slot, i) {
  slot.addEventListener('dragover', (e) => {
    e.preventDefault();
    slot.classList.add('drag-over');
  });
  slot.addEventListener('dragleave', (e) => {
    if (e.relatedTarget instanceof Node && slot.contains(e.relatedTarget)) return;
    slot.classList.remove('drag-over');
  });
  slot.addEventListener('drop', (e) => {
    e.preventDefault();
    slot.classList.remove('drag-over');
    const f = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
    if (f) bulkReadFile(f, i);
  });
}

// ---------------------------------------------------------------------------
// Filling one slot.
export function bulkParseContent(txt, fname, idx) {
  const r = parseBulkText(txt);
  if (r.kind === 'empty') {
    showAppToast('No numeric data found in: ' + fname, 'warn');
    return;
  }
  if (r.kind === 'noValueColumn') {
    const text = refusedText(fname);
    if (!bulkFiles.has(idx)) slotNotes.set(idx, text);
    showAppToast(text, 'warn');
    bulkRenderGrid();
    return;
  }
  bulkFiles.set(idx, { name: slotName(fname), nums: r.nums, dims: r.dims });
  slotNotes.delete(idx);
  bulkRenderGrid();
}

export async function bulkReadFile(file, idx) {
  let text;
  try {
    text = await file.text();
  } catch (err) {
    console.error('Bulk file read error: ' + file.name, errorText(err));
    showAppToast('Could not read file: ' + file.name, true);
    return;
  }
  bulkParseContent(text, file.name, idx);
}

// The web view's own chooser for the slot: clickable for a moment, opened,
// and let go again; the guard holds until a file comes or the moment passes.
function openChooser(input) {
  _bulkPickerActive = true;
  input.dataset.chosen = '';
  input.style.pointerEvents = 'auto';
  input.click();
  setTimeout(() => {
    input.style.pointerEvents = 'none';
    if (!input.dataset.chosen) _bulkPickerActive = false;
  }, CHOOSER_GUARD_MS);
}

async function onSlotClick(idx, input) {
  if (_bulkPickerActive) return;
  _bulkPickerActive = true;
  const dialog = getHostDialog();
  if (dialog && typeof dialog.open === 'function') {
    try {
      const path = await askOpenPath('bulkSlot', dialogExtra());
      _bulkPickerActive = false;
      if (path === null) return;
      rememberFolder(folderOf(path));
      const fs = getHostFs();
      if (!fs || typeof fs.readTextFile !== 'function') throw new Error('the host cannot read files');
      const text = await fs.readTextFile(path);
      bulkParseContent(text, fileNameOf(path), idx);
      return;
    } catch (err) {
      console.warn('Bulk slot: the host could not pick or read the file (' + errorText(err) + '); opening the file chooser instead');
      _bulkPickerActive = false;
    }
  }
  openChooser(input);
}

// ---------------------------------------------------------------------------
// A whole folder through the host.
function hostFolderServices() {
  const dialog = getHostDialog();
  const fs = getHostFs();
  const ok = dialog && typeof dialog.open === 'function' && fs && typeof fs.readDir === 'function' &&
    typeof fs.readTextFile === 'function';
  return ok ? fs : null;
}

export async function bulkLoadFolder() {
  const fs = hostFolderServices();
  if (!fs) {
    showAppToast('Folder loading requires the desktop app.', true);
    return;
  }
  let folder;
  try {
    folder = await askOpenPath('bulkFolder', dialogExtra());
  } catch (err) {
    console.error('Bulk folder dialog failed:', errorText(err));
    showAppToast('Could not open folder picker.', true);
    return;
  }
  if (folder === null) return;
  rememberFolder(folder);
  let entries;
  try {
    entries = await fs.readDir(folder);
  } catch (err) {
    console.error('Bulk folder listing failed:', errorText(err));
    showAppToast('Could not read folder contents.', true);
    return;
  }
  const names = naturalSort((Array.isArray(entries) ? entries : [])
    .map((e) => (e && typeof e.name === 'string' ? e.name : ''))
    .filter(isReadingsFileName));
  if (names.length === 0) {
    showAppToast('No CSV files found in that folder.', 'warn');
    return;
  }
  const mine = ++generation;
  bulkFiles.clear();
  slotNotes.clear();
  const rows = rowsForFiles(names.length, bulkCols, bulkRows);
  if (rows !== bulkRows) {
    bulkRows = rows;
    const input = byId('blkRows');
    if (input) input.value = String(bulkRows);
  }
  bulkRenderGrid();
  setStatus(loadingText(names.length, 0));
  let loaded = 0;
  let skipped = 0;
  for (let k = 0; k < names.length; k++) {
    let text = null;
    try {
      text = await fs.readTextFile(joinPath(folder, names[k]));
    } catch (err) {
      console.warn('Bulk folder: skipped ' + names[k] + ': ' + errorText(err));
    }
    if (mine !== generation) return;
    const r = text === null ? null : parseBulkText(text);
    if (r && r.kind === 'ok') {
      bulkFiles.set(k, { name: slotName(names[k]), nums: r.nums, dims: r.dims });
      loaded++;
    } else {
      if (r && r.kind === 'noValueColumn') slotNotes.set(k, refusedText(names[k]));
      skipped++;
    }
    setStatus(loadingText(names.length, k + 1));
  }
  bulkRenderGrid();
  setStatus(folderStatusText(loaded, skipped));
}

// ---------------------------------------------------------------------------
// Opening, closing, clearing, applying.
function modal() {
  return byId('bulkModal');
}

export function bulkOpen() {
  if (isOpen) return;
  generation++;
  bulkFiles.clear();
  slotNotes.clear();
  stacks.forEach((st, i) => {
    if (st.data.length > 0) bulkFiles.set(i, slotFromStack(st));
  });
  const cols = byId('blkCols');
  const rows = byId('blkRows');
  if (cols) cols.value = String(bulkCols);
  if (rows) rows.value = String(bulkRows);
  bulkRenderGrid();
  const m = modal();
  if (m) m.style.display = 'flex';
  isOpen = true;
}

export function bulkClose() {
  const m = modal();
  if (m) m.style.display = 'none';
  isOpen = false;
  _bulkPickerActive = false;
}

function bulkClear() {
  generation++;
  bulkFiles.clear();
  slotNotes.clear();
  bulkRenderGrid();
}

function setInputValue(id, v) {
  const input = byId(id);
  if (input) input.value = String(v);
}

export function bulkApply() {
  const filled = [...bulkFiles.entries()].sort((a, b) => a[0] - b[0]);
  if (filled.length === 0) {
    showAppToast('No files assigned yet.', 'warn');
    return;
  }
  bulkClose();
  const active = S();
  const noted = { nRows: active.nRows, nPos: active.nPos, nLayers: active.nLayers };
  const { stacks: fresh, capped } = buildBulkStacks(filled, bulkCols, noted);
  replaceStacks(fresh, 0);
  dropStaleIsolation();
  setAutoCameraDone(false);
  syncLayoutControls();
  const range = colourRangeOf(fresh);
  if (range) {
    display.minT = range.minT;
    display.maxT = range.maxT;
    setInputValue('minT', range.minT);
    setInputValue('maxT', range.maxT);
  }
  dropAnalysisState();
  buildLayerButtons();
  renderStackManagerSidebar();
  updateStats();
  showAnalysisSection();
  updateEmptyState();
  buildSceneAsync('LOADING');
  if (capped.length) {
    const first = capped[0];
    const more = capped.length > 1 ? ' (and ' + (capped.length - 1) + ' more stacks)' : '';
    showAppToast(first.name + ': ' + cappedText(first.capped, first.n) + more, 'warn');
  }
}

// ---------------------------------------------------------------------------
// Start-up: the remembered folder and the sidebar button, then the loader's
// own controls.
export function initBulkLoader() {
  bulkLastFolder = readStoredFolder();
  byId('btnBulkLoader')?.addEventListener('click', bulkOpen);
}

function wireGridInput(id, which) {
  const input = byId(id);
  input?.addEventListener('change', () => {
    const v = readGridEntry(input.value, which);
    input.value = String(v);
    if (which === 'cols') bulkCols = v;
    else bulkRows = v;
    bulkRenderGrid();
  });
}

export function wireBulkLoaderControls() {
  byId('blkClose')?.addEventListener('click', bulkClose);
  const m = modal();
  m?.addEventListener('click', (e) => {
    if (e.target === m) bulkClose();
  });
  byId('blkFolder')?.addEventListener('click', () => bulkLoadFolder());
  byId('blkClear')?.addEventListener('click', bulkClear);
  byId('blkApply')?.addEventListener('click', bulkApply);
  wireGridInput('blkCols', 'cols');
  wireGridInput('blkRows', 'rows');
  const live = (get) => ({ get, configurable: true, enumerable: true });
  Object.defineProperty(window, 'bulkFiles', live(() => bulkFiles));
  Object.defineProperty(window, 'bulkCols', live(() => bulkCols));
  Object.defineProperty(window, 'bulkRows', live(() => bulkRows));
  Object.defineProperty(window, 'bulkLastFolder', live(() => bulkLastFolder));
  Object.assign(window, { bulkOpen, bulkClose, bulkApply, bulkRenderGrid, bulkLoadFolder, bulkParseContent });
}
