// Layer visibility, the layer buttons and the all-bars buttons, and the gap
// pass. Both passes edit what the last build made, found through the
// registries, the stack lists, the instance records and the tags; neither
// adds nor removes an object.
import { stacks, S } from '../model/workspace.js';
import { controls } from '../model/display-settings.js';
import { stackHasReadings } from './cells.js';
import {
  _cellInstMesh, _instanceMeta, _iMatrix, _pickGrids, layerLabelSprites, ovenFloorObjs,
} from './registries.js';
import { nameLabelY } from './labels.js';
import { floorYOf } from './floor.js';
import { applyIsolate } from './isolation.js';
import { markBatchesDirty } from './batches.js';
import { buildSceneAsync } from './rebuild.js';
import { openHeatmap } from '../heatmap/heat-panel.js';

const TAG_DIMMED = 0.35;

// The heatmap's opener under its page-wide name when the page has one, so a
// later panel takes the call.
export function openBarHeatmap(li) {
  const open = typeof window.openHeatmap === 'function' ? window.openHeatmap : openHeatmap;
  open(li);
}

// ---------------------------------------------------------------------------
// Layer buttons.
function layerButton(st, i) {
  const btn = document.createElement('button');
  btn.type = 'button';
  const hidden = st.visibleLayers.has(i);
  btn.className = hidden ? 'lbtn' : 'lbtn on';
  btn.textContent = 'L' + (i + 1);
  btn.title = 'Layer ' + (i + 1) + ' — click to hide/show · double-click for 2D heatmap';
  if (hidden) {
    btn.style.textDecoration = 'line-through';
    btn.style.opacity = '0.45';
  }
  btn.addEventListener('click', () => {
    toggleBar(st, i);
    buildLayerButtons();
    applyLayerVisibilityFast(st);
  });
  btn.addEventListener('dblclick', (e) => {
    e.stopPropagation();
    openBarHeatmap(i);
  });
  return btn;
}

export function toggleBar(st, li) {
  if (st.visibleLayers.has(li)) st.visibleLayers.delete(li);
  else st.visibleLayers.add(li);
}

export function buildLayerButtons() {
  const box = document.getElementById('layerBtns');
  const st = S();
  if (!box || !st) return;
  const anyHidden = st.visibleLayers.size > 0;
  const badge = document.getElementById('layerFilterBadge');
  if (badge) {
    badge.hidden = !anyHidden;
    badge.style.display = anyHidden ? 'inline' : 'none';
  }
  const all = document.getElementById('btnAllLayers');
  if (all) {
    all.style.color = anyHidden ? 'var(--accent2)' : '';
    all.style.borderColor = anyHidden ? 'var(--accent)' : '';
  }
  const buttons = [];
  for (let i = 0; i < st.nLayers; i++) buttons.push(layerButton(st, i));
  box.replaceChildren(...buttons);
}

// "⊞ All" of the Layer Visibility section: the active stack only, in place.
export function toggleAllLayersOfActive() {
  const st = S();
  if (st.visibleLayers.size > 0) st.visibleLayers.clear();
  else for (let i = 0; i < st.nLayers; i++) st.visibleLayers.add(i);
  buildLayerButtons();
  applyLayerVisibilityFast(st);
}

// "⊞ All Layers" of the header: every stack, with or without readings; rebuilds.
export function toggleAllLayersOfAll() {
  const anyHidden = stacks.some((st) => st.visibleLayers.size > 0);
  for (const st of stacks) {
    if (anyHidden) st.visibleLayers.clear();
    else for (let i = 0; i < st.nLayers; i++) st.visibleLayers.add(i);
  }
  buildLayerButtons();
  buildSceneAsync('ALL LAYERS');
}

export function wireAllLayersButton() {
  document.getElementById('btnAll')?.addEventListener('click', toggleAllLayersOfAll);
}

export function wireLayerSectionButton() {
  document.getElementById('btnAllLayers')?.addEventListener('click', toggleAllLayersOfActive);
  window.buildLayerButtons = buildLayerButtons;
  window.applyLayerVisibilityFast = applyLayerVisibilityFast;
  window.applyGapFast = applyGapFast;
}

// ---------------------------------------------------------------------------
// Instance transforms from the records: the shown scale, or zero.
function writeInstance(mesh, idx, rec, shown) {
  if (shown) _iMatrix.makeScale(rec.sx, rec.sy, rec.sz);
  else _iMatrix.makeScale(0, 0, 0);
  _iMatrix.setPosition(rec.x, rec.y, rec.z);
  mesh.setMatrixAt(idx, _iMatrix);
}

// The visibility pass for one stack record. Layer tags stay visible so that
// a hidden bar can be clicked back; analysis flag outlines, the name label,
// the bounding box and ghost objects are not touched.
export function applyLayerVisibilityFast(st) {
  if (!st) return;
  const hidden = st.visibleLayers;
  const mesh = _cellInstMesh;
  let wrote = false;
  for (let k = 0; k < st.meshes.length; k++) {
    const idx = st.meshes[k]._instIdx;
    const rec = _instanceMeta[idx];
    if (!rec) continue;
    const shown = !hidden.has(rec.layerIdx);
    if (mesh) {
      writeInstance(mesh, idx, rec, shown);
      wrote = true;
    }
    const edge = st.edges[k];
    if (edge) edge.visible = shown;
    const label = st.labels[k];
    if (label && !shown) label.visible = false;
  }
  if (wrote) mesh.instanceMatrix.needsUpdate = true;
  for (const o of st.outlines) if (o.userData.isLayerOutline) o.visible = !hidden.has(o.userData.layerIdx);
  for (const o of st.gaps) if (o.userData.isGapPlane) o.visible = !hidden.has(o.userData.layerIdx);
  for (const sp of layerLabelSprites) {
    if (sp.userData.stackId !== st.id) continue;
    sp.material.opacity = hidden.has(sp.userData.layerIndex) ? TAG_DIMMED : 1;
  }
  for (const o of st.anns) o.visible = !hidden.has(o.userData.layerIdx);
  markBatchesDirty();
}

// ---------------------------------------------------------------------------
// Gap pass: targets every stack while the gap applies to all, else the
// active one. Bars move to the gap's new heights from their current counts,
// sizes and gap.
function gapGeometry(st) {
  const step = st.barH + st.barGap;
  const totalH = st.nLayers * step - st.barGap;
  const yTop = st.posY + totalH / 2 - st.barH / 2;
  return { step, totalH, yTop, centre: (li) => yTop - li * step };
}

function moveTo(o, y) {
  o.position.y = y;
  if (o.matrixAutoUpdate === false) o.updateMatrix();
}

function moveStack(st) {
  const g = gapGeometry(st);
  const mesh = _cellInstMesh;
  const hidden = st.visibleLayers;
  for (let k = 0; k < st.meshes.length; k++) {
    const idx = st.meshes[k]._instIdx;
    const rec = _instanceMeta[idx];
    if (!rec) continue;
    rec.y = g.centre(rec.layerIdx);
    // the isolation pass at the end takes a ghost's cells back to zero
    if (mesh) writeInstance(mesh, idx, rec, !hidden.has(rec.layerIdx));
    if (st.edges[k]) moveTo(st.edges[k], rec.y);
    if (st.labels[k]) moveTo(st.labels[k], rec.y);
  }
  if (mesh) mesh.instanceMatrix.needsUpdate = true;
  for (const sp of layerLabelSprites) {
    if (sp.userData.stackId === st.id) moveTo(sp, g.centre(sp.userData.layerIndex));
  }
  for (const o of st.outlines) {
    const u = o.userData;
    if (u.isLayerOutline || u.isSmartFlag) moveTo(o, g.centre(u.layerIdx));
    else if (u.isNameSprite) moveTo(o, nameLabelY(st, g.totalH));
    else if (u.isBoundingBox) o.scale.y = (g.totalH + 0.4) / (u.origTotalH + 0.4);
  }
  for (const o of st.gaps) moveTo(o, g.centre(o.userData.layerIdx) - st.barH / 2 - st.barGap / 2);
  for (const o of st.anns) moveTo(o, g.centre(o.userData.layerIdx) + o.userData.annOffsetY);
  const grid = _pickGrids.find((pg) => pg.stackId === st.id);
  if (grid) {
    grid.yTop = g.yTop;
    grid.step = g.step;
  }
}

export function applyGapFast() {
  // the settings window's gap scope: every stack, or the active one only
  const targets = controls.gapGlobal ? stacks : [S()].filter(Boolean);
  for (const st of targets) if (stackHasReadings(st)) moveStack(st);
  markBatchesDirty();
  // the floor follows the lowest stack of all
  if (stacks.length > 0) {
    const floorY = floorYOf(stacks);
    for (const o of ovenFloorObjs) {
      const u = o.userData;
      if (u.origFloorY === undefined) continue;
      o.position.y = u.geomHasY ? floorY - u.origFloorY : floorY + (u.offsetFromFloor || 0);
    }
  }
  applyIsolate();
}
