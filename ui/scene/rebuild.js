// The scene rebuild pipeline and its loading overlay. Every change of what is
// drawn throws the scene content away and builds it again from the stack
// records and the display settings; the in-place passes edit what a build made.
import { stacks, S } from '../model/workspace.js';
import { display } from '../model/display-settings.js';
import { drawLegend } from '../model/color-scale.js';
import { scene, canDraw } from './scene-root.js';
import { sceneHooks } from './scene-hooks.js';
import {
  _cellInstMesh, _instanceMeta, ALL_REGISTRIES, OBJECT_REGISTRIES, STACK_SCENE_LISTS,
  setCellInstMesh, setPendingHideLoader,
} from './registries.js';
import {
  stackHasReadings, countSlots, barCells, createCellMesh, placeCellInstance, addEdgeBox, addValueLabel,
  finishCellMesh, buildGhost, makeStackBuild, releaseLabelTextures, releaseSharedMaterials, installCellGlobals,
} from './cells.js';
import {
  buildOvenFloor, addLayerTags, addSmartFlagOutline, addLayerOutline, addDivider, addGapPlane,
  addNameLabel, addBoundingBox, addMinMaxMarkers,
} from './labels.js';
import { applyIsolate } from './isolation.js';
import { finishBatches, releaseBatches, syncBatches } from './batches.js';
import { finishLabelPool, releaseLabelPool, syncLabelPool } from './label-pool.js';

const OVERLAY_DELAY_MS = 30;
const SAFETY_HIDE_MS = 5000;

let debounceTimer = null;

// ---------------------------------------------------------------------------
// Loading overlay.
export function showLoading(label = 'REBUILDING') {
  const lbl = document.getElementById('loadingLabel');
  if (lbl) lbl.textContent = label;
  document.getElementById('loadingOverlay')?.classList.add('show');
}

export function hideLoading() {
  document.getElementById('loadingOverlay')?.classList.remove('show');
}

// ---------------------------------------------------------------------------
// Rebuild requests. An overlay request builds 30 ms later and catches the
// build's failure; its safety timer hides the overlay should the build not
// have run within 5 s. A debounced request replaces the pending debounced
// one and has no safety timer. Both ask the render loop to hide the overlay
// on the first frame after their build.
export function buildSceneAsync(label = 'REBUILDING') {
  showLoading(label);
  const safety = setTimeout(hideLoading, SAFETY_HIDE_MS);
  setTimeout(() => {
    try {
      buildScene();
    } catch (err) {
      console.error('buildScene error:', err);
    }
    setPendingHideLoader(true);
    clearTimeout(safety);
  }, OVERLAY_DELAY_MS);
}

export function buildSceneDebounced(label = 'UPDATING', delay = 120) {
  clearTimeout(debounceTimer);
  showLoading(label);
  debounceTimer = setTimeout(() => {
    debounceTimer = null;
    buildScene();
    setPendingHideLoader(true);
  }, delay);
}

// ---------------------------------------------------------------------------
// Release of what a build made.
function collectParts(o, into) {
  into.add(o.geometry);
  const mats = Array.isArray(o.material) ? o.material : [o.material];
  for (const m of mats) {
    if (!m) continue;
    into.add(m.map);
    into.add(m);
  }
}

export function disposeObject(o) {
  if (!o) return;
  const parts = new Set();
  collectParts(o, parts);
  for (const p of parts) p?.dispose?.();
}

// Removes every registered object in one pass over the scene's children, so
// the clear stays linear in the number of objects however many there are.
function removeFromScene(objs) {
  if (!scene || objs.size === 0) return;
  const kept = [];
  for (const c of scene.children) {
    if (objs.has(c)) {
      c.parent = null;
      c.dispatchEvent({ type: 'removed' });
    } else {
      kept.push(c);
    }
  }
  scene.children = kept;
  for (const o of objs) if (o.parent) o.parent.remove(o);
}

export function clearScene() {
  const mesh = _cellInstMesh;
  if (mesh) {
    scene?.remove(mesh);
    mesh.geometry.dispose();
    mesh.material.dispose();
    // releases the instance buffers on the GPU before the colours are dropped
    mesh.dispose();
    mesh.instanceColor = null;
    setCellInstMesh(null);
  }
  _instanceMeta.length = 0;

  const objs = new Set();
  for (const r of OBJECT_REGISTRIES) for (const o of r) objs.add(o);
  removeFromScene(objs);
  // Geometries, materials and textures shared by many objects are released
  // once each.
  const parts = new Set();
  for (const o of objs) {
    collectParts(o, parts);
    // a floor direction label's second face
    if (o.userData) {
      parts.add(o.userData.texNormal);
      parts.add(o.userData.texHover);
    }
  }
  for (const p of parts) p?.dispose?.();
  releaseBatches();
  releaseLabelPool();
  releaseLabelTextures();
  releaseSharedMaterials();

  for (const r of ALL_REGISTRIES) r.length = 0;
  for (const st of stacks) for (const k of STACK_SCENE_LISTS) st[k].length = 0;
}

// ---------------------------------------------------------------------------
// The build, stage by stage.
function buildStack(st, active) {
  const sb = makeStackBuild(st, active);
  const last = st.nLayers - 1;
  addLayerTags(sb);
  // the placed cells of every bar, for the MIN/MAX markers
  sb.bars = [];
  for (let li = 0; li <= last; li++) {
    const cells = barCells(st, sb.geo, li, sb.posDir);
    sb.bars.push(cells);
    for (const c of cells) {
      const cell = placeCellInstance(sb, c);
      addSmartFlagOutline(sb, cell);
      if (display.showEdge) addEdgeBox(sb, cell);
      if (display.showVal) addValueLabel(sb, cell);
    }
    if (cells.length === 0) continue;
    if (display.showBox) addLayerOutline(sb, li);
    if (li !== last) addDivider(sb, li);
    if (display.showGap && li !== last && st.barGap > 0) addGapPlane(sb, li);
  }
  addNameLabel(sb);
  addBoundingBox(sb);
  if (display.showAnn) addMinMaxMarkers(sb);
}

// Stages 4 to 8: the floor, the ghosts, the cell mesh and every stack with
// readings in list order.
function buildContent() {
  const active = S();
  if (display.showOvenFloor) buildOvenFloor();
  for (const st of stacks) if (!stackHasReadings(st)) buildGhost(st, st === active);
  createCellMesh(countSlots(stacks));
  for (const st of stacks) if (stackHasReadings(st)) buildStack(st, st === active);
  finishCellMesh();
  finishBatches();
  finishLabelPool();
  // before every render, the drawing follows what the passes changed
  scene.onBeforeRender = syncDrawing;
  syncDrawing();
}

function syncDrawing() {
  syncBatches();
  syncLabelPool();
}

// How many full builds ran and when the last one started and ended
// (performance.now()), for the benchmarks.
export const sceneBuilds = { count: 0, lastStart: 0, lastEnd: 0 };

export function buildScene() {
  sceneBuilds.count++;
  sceneBuilds.lastStart = performance.now();
  try {
    buildSceneNow();
  } finally {
    sceneBuilds.lastEnd = performance.now();
  }
}

function buildSceneNow() {
  // Flags made under other counts or another reading order would outline
  // cells other than the readings they flagged: the hook drops them first.
  sceneHooks.beforeBuild();
  clearScene();
  if (stacks.length === 0) return;
  // Without a renderer there is no 3D view to fill; the panels still follow.
  if (canDraw) buildContent();
  drawLegend();
  sceneHooks.built();
  applyIsolate();
}

// After a change of the reading order: a stack without readings follows it at
// the next rebuild anyway.
export function rebuildAfterMappingChange() {
  if (stackHasReadings(S())) buildScene();
}

export function initSceneRebuild() {
  document.getElementById('loadingOverlay')?.addEventListener('click', hideLoading);
  window.buildScene = buildScene;
  window._sceneBuilds = sceneBuilds;
  window.buildSceneAsync = buildSceneAsync;
  window.buildSceneDebounced = buildSceneDebounced;
  window.clearScene = clearScene;
  window.showLoading = showLoading;
  window.hideLoading = hideLoading;
  installCellGlobals();
}
