// Registries of the objects the scene build makes, found again by the in-place
// passes (recolouring, opacity, bar visibility, gap, isolation), picking and
// hover. Every build refills them; every clear empties them.
import { scene } from './scene-root.js';

// The one instanced mesh of every cell of every stack; null before the first
// build and after a clear.
export let _cellInstMesh = null;
// Per-cell instance records; the array index is the instance index.
export const _instanceMeta = [];
// Set when a requested build has finished; the render loop clears it by
// hiding the loading overlay on its next frame.
export let _pendingHideLoader = false;
// Scratch transform and colour reused while writing instances.
export let _iMatrix = null;
export let _iColor = null;

// One cell lattice per stack with readings, through which picking walks a
// ray (lattice.js); made by the build, emptied by every clear.
export const _pickGrids = [];

export const cellMeshes = [];
export const edgeLines = [];
export const outlines = [];
export const labelSprites = [];
export const annObjs = [];
export const gapPlanes = [];
export const ovenFloorObjs = [];
export const floorLabelSprites = [];
export const layerLabelSprites = [];

// Everything a clear removes from the scene, besides the instanced mesh.
export const OBJECT_REGISTRIES = [edgeLines, outlines, labelSprites, annObjs, gapPlanes, ovenFloorObjs, layerLabelSprites, floorLabelSprites];
export const ALL_REGISTRIES = [cellMeshes, _pickGrids, ...OBJECT_REGISTRIES];
// The scene lists of every stack record, in build order of their content.
export const STACK_SCENE_LISTS = ['meshes', 'edges', 'outlines', 'labels', 'anns', 'gaps'];

export function setCellInstMesh(mesh) {
  _cellInstMesh = mesh;
}

export function setPendingHideLoader(on) {
  _pendingHideLoader = !!on;
}

export function initSceneRegistries() {
  const THREE = window.THREE;
  _cellInstMesh = null;
  _pendingHideLoader = false;
  _instanceMeta.length = 0;
  for (const r of ALL_REGISTRIES) r.length = 0;
  _iMatrix = new THREE.Matrix4();
  _iColor = new THREE.Color();
  Object.defineProperty(window, '_cellInstMesh', { get: () => _cellInstMesh, configurable: true });
  window._instanceMeta = _instanceMeta;
  window.labelSprites = labelSprites;
  window.edgeLines = edgeLines;
  window.cellMeshes = cellMeshes;
  window.outlines = outlines;
  window.annObjs = annObjs;
  window.gapPlanes = gapPlanes;
  window.ovenFloorObjs = ovenFloorObjs;
  window.floorLabelSprites = floorLabelSprites;
  window.layerLabelSprites = layerLabelSprites;
}

// ---------------------------------------------------------------------------
// Per-cell instance record. `layer` and `row` count from 1; `pos` is the
// position letter, or its number past the twelfth. The scale is the shown one,
// kept also for a cell of a hidden bar, so the visibility pass can restore it.
export function makeInstanceMeta(v, st, li, ri, pos, x, y, z, sx, sy, sz) {
  return { v, layer: li + 1, row: ri + 1, pos, stackId: st.id, stackName: st.name, layerIdx: li, x, y, z, sx, sy, sz };
}

// ---------------------------------------------------------------------------
// Object tags: the named fields in an object's user data by which the
// in-place passes, picking and hover find it. Each writer tags through these.

// Floor plane, grid and border (geomHasY: the line points hold the floor
// height) and the floor direction labels (offsetFromFloor 0.5).
export function tagFloorObject(o, geomHasY, origFloorY, offsetFromFloor) {
  o.userData.isFloorObj = true;
  o.userData.geomHasY = !!geomHasY;
  o.userData.origFloorY = origFloorY;
  if (offsetFromFloor !== undefined) o.userData.offsetFromFloor = offsetFromFloor;
  return o;
}

// A floor direction label: which side it adds a stack on, and its two faces.
export function tagFloorLabel(o, dir, texNormal, texHover) {
  Object.assign(o.userData, { dir, texNormal, texHover });
  return o;
}

export function tagLayerTag(o, layerIndex, stackId) {
  Object.assign(o.userData, { layerIndex, stackId });
  return o;
}

// Name labels and drop-CSV labels: a click activates the stack.
export function tagStackLabel(o, stackId) {
  Object.assign(o.userData, { isStackLabel: true, stackId });
  return o;
}

export function tagNameSprite(o) {
  o.userData.isNameSprite = true;
  return o;
}

// `layer` counts from 1; `instIdx` is the cell's instance index.
export function tagValueLabel(o, stackId, layer, instIdx) {
  Object.assign(o.userData, { stackId, layer, instIdx });
  return o;
}

export function tagLayerOutline(o, layerIdx, stackId) {
  Object.assign(o.userData, { isLayerOutline: true, layerIdx, stackId });
  return o;
}

// Dividers and gap planes alike.
export function tagGapPlane(o, layerIdx, stackId) {
  Object.assign(o.userData, { isGapPlane: true, layerIdx, stackId });
  return o;
}

// origTotalH: the stack height at build, against which the gap pass scales.
export function tagBoundingBox(o, stackId, origTotalH) {
  Object.assign(o.userData, { isBoundingBox: true, stackId, origTotalH });
  return o;
}

export function tagSmartFlag(o, stackId, layerIdx) {
  Object.assign(o.userData, { isSmartFlag: true, stackId, layerIdx });
  return o;
}

// MIN/MAX outlines (annOffsetY 0) and flags (their lift above the cell);
// `cell` gives v, layer, row, pos and stackName as in the instance record.
export function tagLayerAnn(o, cell, annOffsetY) {
  Object.assign(o.userData, {
    isLayerAnn: true, layerIdx: cell.layerIdx, stackId: cell.stackId,
    v: cell.v, layer: cell.layer, row: cell.row, pos: cell.pos, stackName: cell.stackName, annOffsetY,
  });
  return o;
}

// ---------------------------------------------------------------------------
// Adds a built object to the scene and to every list it belongs to: the
// registries in `registries` and, when given, the stack record's own list.
export function addSceneObject(o, registries, stackList) {
  scene.add(o);
  for (const r of registries) r.push(o);
  if (stackList) stackList.push(o);
  return o;
}
