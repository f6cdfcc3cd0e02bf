// Cell and edge opacity changed in the built scene, without a rebuild; the
// next build makes its materials from the display settings again.
import { _cellInstMesh, edgeLines } from './registries.js';

// The one rule for the cell material at fill opacity v, for the build and the
// slider alike: below 0.99 the cells are see-through and stop writing depth,
// so the cells behind them show; from 0.99 they are solid again.
export function setCellMaterialOpacity(m, v) {
  m.opacity = v;
  m.transparent = v < 0.99;
  m.depthWrite = v >= 0.99;
  m.needsUpdate = true;
}

export function applyFillOpacity(v) {
  if (_cellInstMesh) setCellMaterialOpacity(_cellInstMesh.material, v);
}

// Edge boxes share their materials, so a material may be set more than once.
export function applyEdgeOpacity(v) {
  for (const line of edgeLines) line.material.opacity = v;
}
