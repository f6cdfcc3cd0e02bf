// The layer visibility pass: it edits what the last build made, found
// through the registries, the stack lists, the instance records and the
// tags, and adds or removes no object.
import { _cellInstMesh, _instanceMeta, _iMatrix, layerLabelSprites } from './registries.js';
import { markBatchesDirty } from './batches.js';

const TAG_DIMMED = 0.35;

export function toggleBar(st, li) {
  if (st.visibleLayers.has(li)) st.visibleLayers.delete(li);
  else st.visibleLayers.add(li);
}

// ---------------------------------------------------------------------------
// Instance transforms from the records: the shown scale, or zero.
export function writeInstance(mesh, idx, rec, shown) {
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
