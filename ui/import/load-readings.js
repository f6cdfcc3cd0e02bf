// Loading a readings file into a stack: the common end of every single-file
// load, the file inputs (the sidebar's and the empty state's) and the drop
// zone, the demo data and the format hint.
import { stacks, S, activeStackId, autoFitDims } from '../model/workspace.js';
import { dropHiddenBarsPastCount } from '../model/stack.js';
import { display } from '../model/display-settings.js';
import { showAppToast } from '../workspace/toast.js';
import { setActiveStack, renderStackManagerSidebar, showAnalysisSection } from '../workspace/stack-list.js';
import { updateEmptyState } from '../workspace/empty-state.js';
import { buildScene } from '../scene/rebuild.js';
import { buildLayerButtons } from '../workspace/layer-buttons.js';
import { setAutoCameraDone } from '../view/orbit.js';
import { updateStats } from '../model/statistics.js';
import { dropAnalysisState } from '../analysis/smart-analysis.js';
import { planLoad, readColumn } from './readings-file.js';
import { showColPicker } from './column-picker.js';
import {
  fitCounts, roundingText, cappedText, loadedStackName, colourRangeOf, demoReadings, DEMO_COUNTS,
} from './load-rules.js';

const DRAG_BORDER = '#C84A0A';
const IDLE_BORDER = '#2a2a2a';

// Writes readings into the target stack (the active one when targetId is
// absent), makes it active, refits the colour range and redraws.
export function finishStackLoad(nums, name, targetId, dims) {
  const target = targetId === undefined || targetId === null ? S() : stacks.find((s) => s.id === targetId);
  if (!target) {
    console.error('finishStackLoad: no stack at id', targetId);
    return;
  }
  if (!nums || nums.length === 0) {
    showAppToast('No numeric values found in file.', 'warn');
    return;
  }
  const n = nums.length;
  target.data = nums;

  const { counts, rounding, capped } = fitCounts(n, target, dims, autoFitDims);
  Object.assign(target, counts);
  dropHiddenBarsPastCount(target);
  if (capped.length) showAppToast(cappedText(capped, n), 'warn');
  else if (rounding) showAppToast(roundingText(rounding));

  if (name) target.name = loadedStackName(name, target, stacks);

  setActiveStack(target.id);
  setAutoCameraDone(false);

  const range = colourRangeOf(stacks);
  if (range) {
    display.minT = range.minT;
    display.maxT = range.maxT;
    setInputValue('minT', range.minT);
    setInputValue('maxT', range.maxT);
  }

  const badge = document.getElementById('fbadge');
  if (badge) {
    badge.textContent = target.name + ' · ' + n + ' values loaded';
    badge.style.display = 'block';
  }

  buildLayerButtons();
  dropAnalysisState();
  buildScene();
  updateStats();
  renderStackManagerSidebar();
  showAnalysisSection();
  setTimeout(updateEmptyState, 100);
}

// Loads one readings file into one stack (the active one when targetId is absent).
export function loadCSVText(txt, name, targetId) {
  const plan = planLoad(txt);
  if (plan.kind === 'empty') {
    showAppToast('File appears to be empty.', 'warn');
    return;
  }
  if (plan.kind === 'pick') {
    showColPicker(plan.text, plan.ranges, plan.headerCells, (col) => {
      const { nums, dims } = readColumn(plan.text, plan.ranges, plan.headerCells, col);
      finishStackLoad(nums, name, targetId, dims || undefined);
    });
    return;
  }
  finishStackLoad(plan.nums, name, targetId, plan.dims || undefined);
}

function setInputValue(id, v) {
  const el = document.getElementById(id);
  if (el) el.value = String(v);
}

// A file the web view cannot read loads nothing and shows no message.
async function readText(file) {
  try {
    return await file.text();
  } catch (err) {
    console.warn('readings file could not be read:', err && err.message ? err.message : err);
    return null;
  }
}

export function loadDemoData() {
  const st = S();
  st.nLayers = DEMO_COUNTS.nLayers;
  st.nRows = DEMO_COUNTS.nRows;
  st.nPos = DEMO_COUNTS.nPos;
  loadCSVText(demoReadings().map((v) => v.toFixed(1)).join('\n'), 'moisture_demo.csv');
  console.info('Demo data loaded');
}

function hasFiles(e) {
  return !!e.dataTransfer && Array.from(e.dataTransfer.types || []).includes('Files');
}

export function wireReadingsInput() {
  const input = document.getElementById('csvFile');
  if (input) {
    input.addEventListener('change', async () => {
      const file = input.files && input.files[0];
      if (!file) return;
      input.value = '';
      const text = await readText(file);
      // The target is the stack active when the read completes.
      if (text !== null) loadCSVText(text, file.name, activeStackId);
    });
  }

  const dz = document.getElementById('dz');
  if (dz) {
    const idle = () => {
      dz.style.borderColor = IDLE_BORDER;
      dz.classList.remove('drag');
    };
    dz.addEventListener('dragover', (e) => {
      e.preventDefault();
      dz.style.borderColor = DRAG_BORDER;
      dz.classList.add('drag');
    });
    dz.addEventListener('dragleave', idle);
    dz.addEventListener('drop', async (e) => {
      e.preventDefault();
      idle();
      const file = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
      if (!file) return;
      const text = await readText(file);
      if (text !== null) loadCSVText(text, file.name);
    });
  }

  // A file dropped just beside a drop target would otherwise be opened by the
  // web view in place of the page, and the workspace would be gone.
  window.addEventListener('dragover', (e) => {
    if (e.defaultPrevented || !hasFiles(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'none';
  });
  window.addEventListener('drop', (e) => {
    if (!e.defaultPrevented) e.preventDefault();
  });

  const demo = document.getElementById('btnDemo');
  if (demo) demo.addEventListener('click', loadDemoData);
}

// The empty state's own file input: a file that cannot be read says so.
async function loadFromEmptyState(input) {
  const file = input.files && input.files[0];
  if (!file) return;
  // Cleared first, so picking the same file again is a new pick.
  input.value = '';
  let text;
  try {
    text = await file.text();
  } catch (err) {
    console.error('Could not read file:', file.name, err && err.message ? err.message : String(err));
    showAppToast(`Could not read ${file.name}.`, true);
    return;
  }
  await loadCSVText(text, file.name, activeStackId);
  updateEmptyState();
}

export function wireEmptyStateFileInput() {
  const input = document.getElementById('emptyFileIn');
  if (input) input.addEventListener('change', () => loadFromEmptyState(input));
}

export function wireFormatHint() {
  const toggle = document.getElementById('csvHintToggle');
  const body = document.getElementById('csvHintBody');
  if (!toggle || !body) return;
  toggle.addEventListener('click', () => {
    const show = body.style.display === 'none';
    body.style.display = show ? 'block' : 'none';
    toggle.textContent = show ? '▲ CSV format' : '? CSV format';
  });
}
