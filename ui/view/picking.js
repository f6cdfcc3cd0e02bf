// Picking cells and labels, and the hover tooltip.
import { stacks, S } from '../model/workspace.js';
import { camera } from './renderer.js';
import { orb } from './orbit.js';
import { _cellInstMesh, _instanceMeta } from '../scene/registries.js';
import { setActiveStack } from '../workspace/stack-list.js';
import { openHeatmap } from '../heatmap/heat-panel.js';

// Full View: every value label of the active stack's shown bars.
export let _labelShowAll = false;

export function setLabelShowAll(on) {
  _labelShowAll = !!on;
}

// A press and release closer than this in both directions is a click; the
// end of an orbit or pan drag picks nothing.
const CLICK_SLOP_PX = 4;

let raycaster = null;
let pointer = null;

function castFrom(e) {
  const THREE = window.THREE;
  const vp = document.getElementById('vp');
  if (!THREE || !camera || !vp) return null;
  if (!raycaster) {
    raycaster = new THREE.Raycaster();
    pointer = new THREE.Vector2();
  }
  const r = vp.getBoundingClientRect();
  pointer.set(((e.clientX - r.left) / r.width) * 2 - 1, -((e.clientY - r.top) / r.height) * 2 + 1);
  raycaster.setFromCamera(pointer, camera);
  return raycaster;
}

// A click on a cell opens its bar's heatmap, its stack made active first.
function onCanvasClick(e) {
  if (Math.abs(e.clientX - orb._downX) >= CLICK_SLOP_PX || Math.abs(e.clientY - orb._downY) >= CLICK_SLOP_PX) return;
  const mesh = _cellInstMesh;
  const rc = mesh && castFrom(e);
  if (!rc) return;
  const hit = rc.intersectObject(mesh, false)[0];
  const rec = hit && _instanceMeta[hit.instanceId];
  if (!rec) return;
  const idx = stacks.findIndex((st) => st.id === rec.stackId);
  if (idx < 0) return;
  if (stacks[idx] !== S()) setActiveStack(idx);
  openHeatmap(rec.layer - 1);
}

export function initPicking() {
  document.getElementById('c')?.addEventListener('click', onCanvasClick);
}

// Hover test and cursor feedback, on every mouse move anywhere in the window.
export function doHover(e) {}

// Which value labels show; the second half of every camera placement.
export function applyValueLabelVisibility() {}
