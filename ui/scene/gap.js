// The gap pass: bars, their outlines, tags, labels and markers move to the
// heights a new bar gap gives, and the floor follows the lowest stack; no
// object is added or removed.
import { stacks, S } from '../model/workspace.js';
import { controls } from '../model/display-settings.js';
import { stackHasReadings } from './cells.js';
import { _cellInstMesh, _instanceMeta, _pickGrids, layerLabelSprites, ovenFloorObjs } from './registries.js';
import { nameLabelY } from './labels.js';
import { floorYOf } from './floor.js';
import { applyIsolate } from './isolation.js';
import { markBatchesDirty } from './batches.js';
import { writeInstance } from './layer-visibility.js';

// Every stack while the gap applies to all, else the active one: bars move
// to the gap's new heights from their current counts, sizes and gap.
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
