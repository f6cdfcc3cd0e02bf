// Keyboard shortcuts of the 3D view: one key-down listener on the document and
// a table of keys, plus a capturing listener that keeps Ctrl+D from the web
// view. Typing in a field never triggers a shortcut, and nor does a key
// pressed while a window covers the page. Key auto-repeat counts:
// holding + keeps widening the gaps.
import { stacks, S } from '../model/workspace.js';
import { controls } from '../model/display-settings.js';
import { formatFixed } from '../model/number-format.js';
import { openHeatmap, closeHeatmap, isHeatmapOpen, heatActiveLayer } from '../heatmap/heat-panel.js';
import { applyGapFast } from '../scene/gap.js';
import { clearIsolatedStack } from '../scene/isolation.js';
import { _toggleIsolate } from './isolate-toggles.js';
import { orb, camUpdate, focusActiveStack } from '../view/orbit.js';
import { _labelShowAll, setLabelShowAll, setLabelActive } from '../view/value-labels.js';
import { getHostBridge } from '../projects/host-bridge.js';
import { isModalWindowOpen, initModalFocus } from './modal-windows.js';

export const GAP_STEP = 0.25;
export const GAP_MIN = 0;
export const GAP_MAX = 4;
const HINT_MS = 2000;

const byId = (id) => document.getElementById(id);

// The gap a gap key leads to from the slider's value, never outside 0 … 4.
export function steppedGap(current, delta) {
  const v = Number(current);
  const base = Number.isFinite(v) ? v : 0;
  return Math.min(GAP_MAX, Math.max(GAP_MIN, base + delta));
}

function stepGap(delta) {
  const slider = byId('sGap');
  const v = steppedGap(slider ? slider.value : S().barGap, delta);
  if (slider) slider.value = String(v);
  for (const st of controls.gapGlobal ? stacks : [S()]) st.barGap = v;
  const text = byId('vGap');
  if (text) text.textContent = formatFixed(v, 2);
  applyGapFast();
  console.log('Bar Gap: ' + formatFixed(v, 2));
}

// ---------------------------------------------------------------------------
// The hint line's temporary text: its own content is kept aside and put
// back when the time is up; a second press restarts the time.
let hintTimer = null;
let hintContent = null;

function flashHint(text) {
  const info = byId('info');
  if (!info) return;
  if (hintContent === null) {
    hintContent = document.createDocumentFragment();
    hintContent.append(...info.childNodes);
    const flash = document.createElement('span');
    flash.className = 'info-flash';
    info.append(flash);
  }
  info.querySelector('.info-flash').textContent = text;
  clearTimeout(hintTimer);
  hintTimer = setTimeout(() => {
    hintTimer = null;
    info.replaceChildren(hintContent);
    hintContent = null;
  }, HINT_MS);
}

function toggleFullView() {
  const on = !_labelShowAll;
  setLabelShowAll(on);
  if (on) setLabelActive(true);
  flashHint(on ? 'Full View' : 'Focus Scan');
  camUpdate();
}

function toggleExtremes() {
  byId('tAnn')?.click();
}

function resetViewKey() {
  console.log('Hotkey: R → Reset view');
  orb.theta = Math.PI / 2;
  orb.phi = 1.1;
  orb.px = orb.py = orb.pz = 0;
  focusActiveStack();
}

function toggleHeatmap() {
  console.log('Hotkey: H → Toggle heatmap');
  if (isHeatmapOpen()) closeHeatmap();
  else if (S().data.length > 0) openHeatmap(heatActiveLayer);
}

function barAbove(e) {
  e.preventDefault();
  if (isHeatmapOpen() && heatActiveLayer > 0) openHeatmap(heatActiveLayer - 1);
}

function barBelow(e) {
  e.preventDefault();
  if (isHeatmapOpen() && heatActiveLayer < S().nLayers - 1) openHeatmap(heatActiveLayer + 1);
}

function escape() {
  closeHeatmap();
  clearIsolatedStack();
}

function isolate(e) {
  e.preventDefault();
  _toggleIsolate();
}

// Ctrl with plus or minus is the gap, never the page zoom.
function gapKey(delta) {
  return (e) => {
    if (e.ctrlKey || e.metaKey) e.preventDefault();
    stepGap(delta);
  };
}

const gapUp = gapKey(GAP_STEP);
const gapDown = gapKey(-GAP_STEP);

// Key (as the event reports it) → action; each row is an independent test.
const KEYS = {
  '+': gapUp,
  '=': gapUp,
  '-': gapDown,
  _: gapDown,
  '`': toggleFullView,
  '~': toggleFullView,
  m: toggleExtremes,
  M: toggleExtremes,
  r: resetViewKey,
  R: resetViewKey,
  h: toggleHeatmap,
  H: toggleHeatmap,
  ArrowUp: barAbove,
  ArrowLeft: barAbove,
  ArrowDown: barBelow,
  ArrowRight: barBelow,
  Escape: escape,
  ' ': isolate,
};

export const isCtrlD = (e) => (e.key === 'd' || e.key === 'D') && e.ctrlKey && !e.shiftKey && !e.altKey;

// Both demo buttons follow the header one: shown, both hide; else both show.
function toggleDemoButtons() {
  const header = byId('btnDemo');
  const shown = !!header && getComputedStyle(header).display !== 'none';
  for (const id of ['btnDemo', 'emptyDemoBtn']) {
    const b = byId(id);
    if (b) b.style.display = shown ? 'none' : 'inline-flex';
  }
}

// Inside the desktop host nothing reloads the page: the workspace lives only
// in the page, and a reload would throw it away without asking.
const isReloadKey = (e) => e.key === 'F5' || ((e.ctrlKey || e.metaKey) && (e.key === 'r' || e.key === 'R'));

function onKeyDown(e) {
  const tag = e.target && e.target.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA') return;
  // Behind an open window the view is out of reach: its keys do nothing, and
  // arrows and Space scroll or press what is in the window.
  if (isModalWindowOpen()) return;
  if (isCtrlD(e)) {
    toggleDemoButtons();
    return;
  }
  const action = Object.prototype.hasOwnProperty.call(KEYS, e.key) ? KEYS[e.key] : null;
  if (action) action(e);
}

// Ahead of every other listener, fields included: what the web view itself
// would do with these keys never happens.
function keepKeysFromWebView(e) {
  if (isCtrlD(e)) e.preventDefault();
  else if (isReloadKey(e) && getHostBridge() !== null) e.preventDefault();
}

export function initKeyboardShortcuts() {
  window.addEventListener('keydown', keepKeysFromWebView, true);
  document.addEventListener('keydown', onKeyDown);
  initModalFocus();
}
