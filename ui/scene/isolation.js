// Stack isolation: the nearest stack holding readings on each of the four
// sides of the isolated stack becomes a ghost, showing only its brightened
// box and its name label.
import { stacks, S } from '../model/workspace.js';
import { _cellInstMesh, _iMatrix } from './registries.js';
import { applyLayerVisibilityFast } from './layer-visibility.js';
import { markBatchesDirty } from './batches.js';

// The isolation mode (off at start) and the isolated stack: null for none.
// Isolation is in force only while the mode is on and a stack is set.
export let showIsolate = false;
export let _isolatedStackId = null;
// The record the id named when it was set: after the stacks are renumbered
// or replaced the id may name another stack, or none.
let isolatedRecord = null;
// Ids of the stacks the last pass turned into ghosts.
export const ghostIds = new Set();

const BOX_GHOST = 0.9;
const BOX_ACTIVE = 0.28;
const BOX_IDLE = 0.10;

export function setShowIsolate(on) {
  showIsolate = !!on;
}

export function setIsolatedStackId(id) {
  _isolatedStackId = id === null || id === undefined ? null : id;
  isolatedRecord = _isolatedStackId === null ? null : stacks.find((st) => st.id === _isolatedStackId) || null;
}

export const holdsReadings = (st) => Array.isArray(st.data) && st.data.length > 0;

// The ids of the stacks that become ghosts around the stack `focusedId` in
// `list`: on each side along X and Z, the nearest stack holding readings
// within reach and in line. All comparisons are strict.
export function isolateNeighbors(list, focusedId) {
  const out = new Set();
  const f = list.find((st) => st.id === focusedId);
  if (!f) return out;
  const cands = list.filter((st) => st !== f && holdsReadings(st));
  if (cands.length === 0) return out;
  const tX = (f.barW + 4) * 1.6, tZ = (f.barL + 4) * 1.6;
  const inRow = (st) => Math.abs(st.posZ - f.posZ) < f.barL;
  const inColumn = (st) => Math.abs(st.posX - f.posX) < f.barW;
  // the first in stack order wins among equals
  const nearest = (pred, key, better) => {
    let best = null;
    for (const st of cands) if (pred(st) && (!best || better(st[key], best[key]))) best = st;
    return best;
  };
  const sides = [
    nearest((st) => st.posX < f.posX && f.posX - st.posX < tX && inRow(st), 'posX', (a, b) => a > b),
    nearest((st) => st.posX > f.posX && st.posX - f.posX < tX && inRow(st), 'posX', (a, b) => a < b),
    nearest((st) => st.posZ < f.posZ && f.posZ - st.posZ < tZ && inColumn(st), 'posZ', (a, b) => a > b),
    nearest((st) => st.posZ > f.posZ && st.posZ - f.posZ < tZ && inColumn(st), 'posZ', (a, b) => a < b),
  ];
  for (const st of sides) if (st) out.add(st.id);
  return out;
}

export function getIsolateNeighbors(focusedId) {
  return isolateNeighbors(stacks, focusedId);
}

function ghostStack(st) {
  const mesh = _cellInstMesh;
  if (mesh && st.meshes.length > 0) {
    _iMatrix.makeScale(0, 0, 0);
    for (const m of st.meshes) mesh.setMatrixAt(m._instIdx, _iMatrix);
    mesh.instanceMatrix.needsUpdate = true;
  }
  for (const list of [st.edges, st.labels, st.anns, st.gaps]) for (const o of list) o.visible = false;
  for (const o of st.outlines) {
    const u = o.userData;
    o.visible = !!(u.isBoundingBox || u.isNameSprite);
    if (u.isBoundingBox) o.material.opacity = BOX_GHOST;
  }
}

function restoreStack(st, active) {
  for (const list of [st.edges, st.anns, st.gaps]) for (const o of list) o.visible = true;
  for (const o of st.outlines) {
    o.visible = true;
    if (o.userData.isBoundingBox) o.material.opacity = active ? BOX_ACTIVE : BOX_IDLE;
  }
  // hides again what belongs to hidden bars and rewrites the cell transforms
  applyLayerVisibilityFast(st);
}

// The isolation pass over all stacks; the last step of every build, which
// also settles what hidden bars show through the visibility pass.
// Ends an isolation whose stack was deleted, replaced or renumbered; true
// when it did.
export function dropStaleIsolation() {
  if (_isolatedStackId === null) return false;
  if (isolatedRecord && stacks.includes(isolatedRecord) && isolatedRecord.id === _isolatedStackId) return false;
  setIsolatedStackId(null);
  return true;
}

export function applyIsolate() {
  dropStaleIsolation();
  const ghosts = showIsolate && _isolatedStackId !== null ? getIsolateNeighbors(_isolatedStackId) : new Set();
  ghostIds.clear();
  const active = S();
  for (const st of stacks) {
    if (ghosts.has(st.id)) {
      ghostIds.add(st.id);
      ghostStack(st);
    } else {
      restoreStack(st, st === active);
    }
  }
  markBatchesDirty();
}

// Ends the isolation of a stack while the mode stays on (a click on empty
// space, Escape).
export function clearIsolatedStack() {
  if (_isolatedStackId === null) return false;
  setIsolatedStackId(null);
  applyIsolate();
  return true;
}

export function exposeIsolation(target) {
  const live = (get, set) => ({ get, set, configurable: true });
  Object.defineProperty(target, 'showIsolate', live(() => showIsolate, setShowIsolate));
  Object.defineProperty(target, '_isolatedStackId', live(() => _isolatedStackId, setIsolatedStackId));
  target.applyIsolate = applyIsolate;
  target.getIsolateNeighbors = getIsolateNeighbors;
}
