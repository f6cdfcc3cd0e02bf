// Layout and view controls of the settings window: every control acts at once.
import { stacks, S, autoFitDims, setAutoFitDims } from '../model/workspace.js';
import { dropHiddenBarsPastCount } from '../model/stack.js';
import { display, controls } from '../model/display-settings.js';
import { formatFixed } from '../model/number-format.js';
import { updateStats } from '../model/statistics.js';
import { recolorFast } from '../scene/recolor.js';
import { buildScene, buildSceneDebounced } from '../scene/rebuild.js';
import { applyGapFast } from '../scene/gap.js';
import { buildLayerButtons } from './layer-buttons.js';
import { applyFillOpacity, applyEdgeOpacity } from '../scene/opacity.js';
import { setCompassShown } from '../view/compass.js';

export const AUTOFIT_KEY = 'trnwl_autofit';
const AUTOFIT_HINTS = { true: 'adjusts layers to show all data', false: 'uses CSV metadata dimensions' };
const GAP_SCOPE_HINTS = { true: 'all stacks', false: 'active only' };

const byId = (id) => document.getElementById(id);
const percentText = (v) => Math.round(v * 100) + '%';
const gapText = (v) => formatFixed(v, 2);

// ---------------------------------------------------------------------------
// Binding helpers.

// Slider `id` and its value text `vid`: the text follows every step and `cb`
// gets each new value.
export function sl(id, vid, fmt, cb) {
  const slider = byId(id);
  const text = byId(vid);
  if (!slider) return;
  if (text) text.textContent = fmt(Number(slider.value));
  slider.addEventListener('input', () => {
    const v = Number(slider.value);
    if (text) text.textContent = fmt(v);
    cb(v);
  });
}

// A whole number typed into a layout field: base 10, a trailing fraction cut;
// NaN when the text does not start with one.
export function readLayoutEntry(text) {
  return Number.parseInt(String(text), 10);
}

export function clampToRange(v, min, max) {
  return Math.min(Math.max(v, min), max);
}

// A layout slider and its number field, kept equal. A field entry that is no
// number is ignored (the field keeps its text); any other is clamped to the
// slider's range.
export function syncLayout(slId, manualId, setVal, rebuild) {
  const slider = byId(slId);
  const field = byId(manualId);
  if (!slider || !field) return;
  slider.addEventListener('input', () => {
    const v = Math.round(Number(slider.value));
    field.value = String(v);
    setVal(v);
    rebuild();
  });
  const commit = () => {
    const entered = readLayoutEntry(field.value);
    if (Number.isNaN(entered)) return;
    const v = clampToRange(entered, Number(slider.min), Number(slider.max));
    field.value = String(v);
    slider.value = String(v);
    setVal(v);
    rebuild();
  };
  field.addEventListener('change', commit);
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') commit();
  });
}

// A toggle button for a boolean setting: a click flips it, lights the button
// to match and rebuilds the whole scene at once, without the overlay.
export function tog(id, get, set) {
  const btn = byId(id);
  if (!btn) return;
  btn.addEventListener('click', () => {
    set(!get());
    btn.classList.toggle('on', get());
    buildScene();
  });
}

// ---------------------------------------------------------------------------
// Stack layout and the auto-fit setting.

const LAYOUT_BINDINGS = [
  { slider: 'sLay', field: 'nLayManual', key: 'nLayers', caption: 'LAYERS', layerButtons: true },
  { slider: 'sRow', field: 'nRowManual', key: 'nRows', caption: 'ROWS' },
  { slider: 'sPos', field: 'nPosManual', key: 'nPos', caption: 'POSITIONS' },
];

function wireLayout() {
  for (const b of LAYOUT_BINDINGS) {
    syncLayout(b.slider, b.field, (v) => {
      S()[b.key] = v;
      if (b.key === 'nLayers') dropHiddenBarsPastCount(S());
    }, () => {
      if (b.layerButtons) buildLayerButtons();
      buildSceneDebounced(b.caption);
      updateStats();
    });
  }
}

// On unless storage holds exactly "false"; a storage error leaves it on.
export function readStoredAutoFit() {
  try {
    return localStorage.getItem(AUTOFIT_KEY) !== 'false';
  } catch {
    return true;
  }
}

function showAutoFit() {
  byId('tAutoFit')?.classList.toggle('on', autoFitDims);
  const hint = byId('autoFitHint');
  if (hint) hint.textContent = AUTOFIT_HINTS[autoFitDims];
}

function wireAutoFit() {
  setAutoFitDims(readStoredAutoFit());
  showAutoFit();
  byId('tAutoFit')?.addEventListener('click', () => {
    setAutoFitDims(!autoFitDims);
    showAutoFit();
    try {
      localStorage.setItem(AUTOFIT_KEY, String(autoFitDims));
    } catch {
      // storage unavailable: the choice holds for this run only
    }
  });
}

// ---------------------------------------------------------------------------
// Bar gap and its scope.

function wireGap() {
  sl('sGap', 'vGap', gapText, (v) => {
    for (const st of controls.gapGlobal ? stacks : [S()]) st.barGap = v;
    applyGapFast();
  });
  const scope = byId('tGapGlobal');
  scope?.addEventListener('click', () => {
    controls.gapGlobal = !controls.gapGlobal;
    scope.classList.toggle('on', controls.gapGlobal);
    const hint = byId('gapGlobalHint');
    if (hint) hint.textContent = GAP_SCOPE_HINTS[controls.gapGlobal];
    if (!controls.gapGlobal) return;
    // Switched on: every stack takes the active stack's gap at once.
    const gap = S().barGap;
    for (const st of stacks) st.barGap = gap;
    applyGapFast();
  });
}

// ---------------------------------------------------------------------------
// Colour scale.

// An unusable Min % entry means 0; an unusable or zero Max % entry means 100.
export function readScaleEntry(text, fallback, zeroMeansFallback) {
  const v = parseFloat(text);
  if (!Number.isFinite(v)) return fallback;
  if (zeroMeansFallback && v === 0) return fallback;
  return v;
}

function wireColourScale() {
  const minIn = byId('minT');
  const maxIn = byId('maxT');
  minIn?.addEventListener('change', () => {
    display.minT = readScaleEntry(minIn.value, 0, false);
    recolorFast();
  });
  maxIn?.addEventListener('change', () => {
    display.maxT = readScaleEntry(maxIn.value, 100, true);
    recolorFast();
  });
  const buttons = [...document.querySelectorAll('.sc[data-s]')];
  for (const btn of buttons) {
    btn.addEventListener('click', () => {
      for (const b of buttons) b.classList.remove('on');
      btn.classList.add('on');
      display.scheme = btn.dataset.s;
      recolorFast();
    });
  }
}

// ---------------------------------------------------------------------------
// Opacity and overlays.

function wireOpacity() {
  sl('sOp', 'vOp', percentText, (v) => {
    display.fillAlpha = v;
    applyFillOpacity(v);
  });
  sl('sEd', 'vEd', percentText, (v) => {
    display.edgeAlpha = v;
    applyEdgeOpacity(v);
  });
}

// Switches of the display settings, by toggle id. The compass switch has its
// own handler (it shows the compass box and rebuilds nothing).
export const DISPLAY_SWITCHES = [
  ['tVal', 'showVal'], ['tEdge', 'showEdge'], ['tBox', 'showBox'], ['tGap', 'showGap'],
  ['tAnn', 'showAnn'], ['tFloor', 'showOvenFloor'],
];

function wireDisplaySwitch(id, key) {
  tog(id, () => display[key], (v) => { display[key] = v; });
}

export function wireSettingsControls() {
  wireLayout();
  wireAutoFit();
  wireGap();
  wireColourScale();
  wireOpacity();
  for (const [id, key] of DISPLAY_SWITCHES) if (key !== 'showOvenFloor') wireDisplaySwitch(id, key);
}

// The floor switch and the two orbit inversions, wired later in start-up.
export function wireFloorAndInvertToggles() {
  wireDisplaySwitch('tFloor', 'showOvenFloor');
  for (const [id, key] of [['tInvertX', 'invertControlsX'], ['tInvertY', 'invertControlsY']]) {
    tog(id, () => controls[key], (v) => { controls[key] = v; });
  }
}

// ---------------------------------------------------------------------------
// Controls brought in line with settings restored from a kiln or a project.

function setValue(id, value) {
  const el = byId(id);
  if (el) el.value = String(value);
}

function setText(id, text) {
  const el = byId(id);
  if (el) el.textContent = text;
}

// The colour range, scheme, opacities and switches as the display settings hold them.
export function syncDisplayControls() {
  setValue('minT', display.minT);
  setValue('maxT', display.maxT);
  for (const b of document.querySelectorAll('.sc[data-s]')) b.classList.toggle('on', b.dataset.s === display.scheme);
  setValue('sOp', display.fillAlpha);
  setText('vOp', percentText(display.fillAlpha));
  setValue('sEd', display.edgeAlpha);
  setText('vEd', percentText(display.edgeAlpha));
  for (const [id, key] of DISPLAY_SWITCHES) byId(id)?.classList.toggle('on', display[key] === true);
  setCompassShown(display.showCompass);
}

// The layout sliders and fields, and the gap, of the active stack.
export function syncLayoutControls() {
  const st = S();
  for (const b of LAYOUT_BINDINGS) {
    setValue(b.slider, st[b.key]);
    setValue(b.field, st[b.key]);
  }
  setValue('sGap', st.barGap);
  setText('vGap', gapText(st.barGap));
}
