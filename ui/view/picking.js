// Picking cells and labels, the hover tooltip and the cursor over clickable
// labels.
//
// Labels are tested with three's Raycaster; cells by walking the ray through
// each stack's cell lattice (scene/lattice.js), which finds the nearest cell
// after visiting the few lattice cells along the ray. The Raycaster tests
// objects whatever their visibility, so every test here skips an object that
// is not shown, itself or through an ancestor: a hidden bar's tag or a
// ghost's label can never be clicked.
import { stacks, S } from '../model/workspace.js';
import { display } from '../model/display-settings.js';
import { tColor } from '../model/color-scale.js';
import { camera } from './renderer.js';
import { orb } from './orbit.js';
import { _labelActive, _labelShowAll, setLabelActive, setLabelShowAll } from './value-labels.js';
import { isClick, outlineWins, tooltipTexts } from './pick-rules.js';
import {
  _cellInstMesh, _instanceMeta, _pickGrids, labelSprites, annObjs, floorLabelSprites, layerLabelSprites,
} from '../scene/registries.js';
import { pickGrids, rayBoxT } from '../scene/lattice.js';
import { boxCorners, BOX_EDGES } from '../scene/batches.js';
import { applyLayerVisibilityFast, toggleBar } from '../scene/layer-visibility.js';
import { clearIsolatedStack } from '../scene/isolation.js';
import { hookSetter } from '../model/hooks.js';

// What a click in the 3D view asks of the panels, set by startup.
const hooks = {
  // a floor direction label: a stack is added beside the active one on its side
  addStackOnSide: () => {},
  // a stack's label, or a cell of another stack: the stack at this index of
  // the list becomes the active one
  activateStack: () => {},
  // a bar tag hid or showed a bar: the layer buttons follow
  barsToggled: () => {},
  // a cell: its bar opens in the heatmap
  openBar: () => {},
};

export const setPickHooks = hookSetter(hooks, 'pick');

const LINE_TOLERANCE = 1;
const TIP_OFFSET_X = 14;
const TIP_OFFSET_Y = -64;
const NO_STACK_COLOR = '#C84A0A';

let rc = null;
let pointer = null;
let ray = null;
let vpEl = null;
let canvasEl = null;
let tipEl = null;

// ---------------------------------------------------------------------------
// Ray from the pointer.
function isShown(o) {
  for (let p = o; p; p = p.parent) if (p.visible === false) return false;
  return !(o.material && o.material.visible === false);
}

function setRay(ndcX, ndcY) {
  pointer.set(ndcX, ndcY);
  rc.setFromCamera(pointer, camera);
  const { origin: o, direction: d } = rc.ray;
  ray.ox = o.x; ray.oy = o.y; ray.oz = o.z;
  ray.dx = d.x; ray.dy = d.y; ray.dz = d.z;
}

function ndcOf(e) {
  const r = vpEl.getBoundingClientRect();
  return [((e.clientX - r.left) / r.width) * 2 - 1, -((e.clientY - r.top) / r.height) * 2 + 1];
}

// The nearest shown sprite of `list` hit by the current ray, or null.
function hitSprites(list) {
  const shown = list.filter(isShown);
  if (shown.length === 0) return null;
  for (const o of shown) o.updateMatrixWorld();
  const hits = rc.intersectObjects(shown, false);
  return hits.length ? hits[0] : null;
}

// Distance along the ray to a cell's box, or -1 when its cell is hidden
// (drawn at zero scale) or missed.
function cellHitT(idx) {
  const mesh = _cellInstMesh;
  if (!mesh || idx >= mesh.count || mesh.instanceMatrix.array[idx * 16] === 0) return -1;
  const r = _instanceMeta[idx];
  return rayBoxT(ray, r.x, r.y, r.z, r.sx / 2, r.sy / 2, r.sz / 2);
}

function hitCell() {
  return pickGrids(_pickGrids, ray, cellHitT);
}

// The nearest shown MIN/MAX outline within the line tolerance of the ray.
// An outline whose bounding sphere, widened by the tolerance, the ray
// misses is skipped before its edges are tested.
let segA = null, segB = null, onRay = null, centre = null;

function hitAnnOutline() {
  const THREE = window.THREE;
  if (!segA) {
    segA = new THREE.Vector3(); segB = new THREE.Vector3(); onRay = new THREE.Vector3(); centre = new THREE.Vector3();
  }
  const r = rc.ray;
  const tolSq = LINE_TOLERANCE * LINE_TOLERANCE;
  let best = null;
  for (const o of annObjs) {
    if (!o.isBatched || !isShown(o)) continue;
    const [w, h, d] = o.base;
    const hx = (w * o.scale.x) / 2, hy = (h * o.scale.y) / 2, hz = (d * o.scale.z) / 2;
    const reach = Math.hypot(hx, hy, hz) + LINE_TOLERANCE;
    centre.copy(o.position);
    if (r.distanceSqToPoint(centre) > reach * reach) continue;
    const c = boxCorners(o);
    for (const [i, j] of BOX_EDGES) {
      segA.set(c[i][0], c[i][1], c[i][2]);
      segB.set(c[j][0], c[j][1], c[j][2]);
      if (r.distanceSqToSegment(segA, segB, onRay) > tolSq) continue;
      const t = r.origin.distanceTo(onRay);
      if (!best || t < best.t) best = { t, o };
    }
  }
  return best;
}

// The reading record under the ray: an extreme's outline (its tags) when it
// wins over the cell, else the cell's instance record; null for nothing.
function hoverRecord() {
  const ann = hitAnnOutline();
  const cell = hitCell();
  if (ann && outlineWins(ann.t, cell ? cell.t : null)) return ann.o.userData;
  return cell ? _instanceMeta[cell.idx] : null;
}

// The stack labels (name and drop-CSV labels) among the value labels, found
// once per build: the cell mesh is new with every build.
let stackLabelsOf = null;
let stackLabelList = [];

function stackLabels() {
  if (stackLabelsOf !== _cellInstMesh) {
    stackLabelsOf = _cellInstMesh;
    stackLabelList = labelSprites.filter((o) => o.userData.isStackLabel);
  }
  return stackLabelList;
}

// ---------------------------------------------------------------------------
// Click.
const stackIndexOf = (id) => stacks.findIndex((st) => st.id === id);

function activate(stackId) {
  const i = stackIndexOf(stackId);
  if (i >= 0) hooks.activateStack(i);
  return i >= 0 ? stacks[i] : null;
}

function onClick(e) {
  if (!camera || orb._downX === undefined) return;
  if (!isClick(e.clientX - orb._downX, e.clientY - orb._downY)) return;
  setRay(...ndcOf(e));
  const floor = hitSprites(floorLabelSprites);
  if (floor) {
    hooks.addStackOnSide(floor.object.userData.dir);
    return;
  }
  const tag = hitSprites(layerLabelSprites);
  if (tag) {
    const { stackId, layerIndex } = tag.object.userData;
    const st = S().id === stackId ? S() : activate(stackId);
    if (!st) return;
    toggleBar(st, layerIndex);
    hooks.barsToggled();
    applyLayerVisibilityFast(st);
    return;
  }
  const label = hitSprites(stackLabels());
  if (label) {
    activate(label.object.userData.stackId);
    return;
  }
  const cell = hitCell();
  if (cell) {
    const rec = _instanceMeta[cell.idx];
    if (S().id !== rec.stackId) activate(rec.stackId);
    hooks.openBar(rec.layer - 1);
    return;
  }
  clearIsolatedStack();
}

// ---------------------------------------------------------------------------
// Hover: at most once per animation frame, and only while the pointer is
// over the canvas.
let pendingMove = null;
let hoverFrame = 0;
let hoverShowing = false;
// The record the tooltip shows, and the colour range and stack colour it
// was written with: moving over the same cell only moves the tooltip.
let tipKey = null;

function styled(tag, styles, text) {
  const el = document.createElement(tag);
  Object.assign(el.style, styles);
  if (text !== undefined) el.textContent = text;
  return el;
}

// Stack names and colours come from project files: names go in as text,
// colours as style property values, never into markup.
function showTip(rec, x, y) {
  const st = stacks.find((s) => s.id === rec.stackId);
  const stackColor = st ? st.color : NO_STACK_COLOR;
  tipEl.style.display = 'block';
  hoverShowing = true;
  const key = [rec, display.minT, display.maxT, display.scheme, stackColor];
  if (!tipKey || key.some((v, i) => v !== tipKey[i])) {
    tipKey = key;
    fillTip(rec, stackColor);
  }
  placeTip(x, y);
}

// Beside the pointer, but never past the view's edges, which clip it: near
// the top the offset above the pointer would cut off the stack and bar lines.
function placeTip(x, y) {
  const maxX = Math.max(0, vpEl.clientWidth - tipEl.offsetWidth);
  const maxY = Math.max(0, vpEl.clientHeight - tipEl.offsetHeight);
  tipEl.style.left = Math.min(Math.max(x + TIP_OFFSET_X, 0), maxX) + 'px';
  tipEl.style.top = Math.min(Math.max(y + TIP_OFFSET_Y, 0), maxY) + 'px';
}

function fillTip(rec, stackColor) {
  const t = tooltipTexts(rec, display.minT, display.maxT);
  const [r, g, b] = tColor(rec.v, display.minT, display.maxT).map(Math.round);

  const line1 = styled('div', { display: 'flex', alignItems: 'center', gap: '6px' });
  const dot = styled('span', { display: 'inline-block', width: '7px', height: '7px', borderRadius: '50%' });
  dot.style.backgroundColor = stackColor;
  const name = styled('span', { fontSize: '9px' }, t.name);
  name.style.color = stackColor;
  line1.append(dot, name);

  const line2 = styled('div', { display: 'flex', alignItems: 'center', gap: '6px' });
  const swatch = styled('span', { display: 'inline-block', width: '8px', height: '8px', borderRadius: '2px', backgroundColor: `rgb(${r},${g},${b})` });
  line2.append(swatch, styled('b', {}, t.cell));

  const line3 = styled('div', {});
  line3.append(document.createTextNode(t.value + ' \u00a0'), styled('span', { color: '#b0a090' }, t.scale));

  tipEl.replaceChildren(line1, line2, line3);
}

function hideTip() {
  if (!tipEl) return;
  tipEl.style.display = 'none';
  hoverShowing = false;
  tipKey = null;
}

function setFloorFace(sp, hover) {
  const tex = hover ? sp.userData.texHover : sp.userData.texNormal;
  if (tex && sp.material.map !== tex) sp.material.map = tex;
}

// The pointer cursor over stack labels, floor labels and bar tags; the floor
// label nearest under the pointer shows its hover face.
function cursorHits() {
  const floor = hitSprites(floorLabelSprites);
  return { floor, clickable: !!(floor || hitSprites(stackLabels()) || hitSprites(layerLabelSprites)) };
}

function cursorFeedback() {
  const { floor, clickable } = cursorHits();
  for (const sp of floorLabelSprites) setFloorFace(sp, !!floor && floor.object === sp);
  const cursor = clickable ? 'pointer' : '';
  if (canvasEl.style.cursor !== cursor) canvasEl.style.cursor = cursor;
}

function leaveCanvas() {
  if (hoverShowing) hideTip();
  if (canvasEl && canvasEl.style.cursor) canvasEl.style.cursor = '';
  for (const sp of floorLabelSprites) setFloorFace(sp, false);
}

function runHover() {
  hoverFrame = 0;
  const e = pendingMove;
  pendingMove = null;
  if (!e || !camera) return;
  const [x, y] = ndcOf(e);
  setRay(x, y);
  const rec = hoverRecord();
  if (rec) {
    const r = vpEl.getBoundingClientRect();
    showTip(rec, e.clientX - r.left, e.clientY - r.top);
  } else if (hoverShowing) {
    hideTip();
  }
  cursorFeedback();
}

// On every mouse move anywhere in the window, after the orbit's own handler
// has moved the camera.
function doHover(e) {
  if (!rc) return;
  if (e.target !== canvasEl) {
    pendingMove = null;
    leaveCanvas();
    return;
  }
  pendingMove = e;
  if (!hoverFrame) hoverFrame = requestAnimationFrame(runHover);
}

// ---------------------------------------------------------------------------
// Page-wide names for the benchmark: the hover's ray work (the reading
// under the pointer and the cursor's label test) and the cell pick, at
// normalised device coordinates.
function hoverPickAt(x, y) {
  setRay(x, y);
  const rec = hoverRecord();
  cursorHits();
  return rec;
}

function cellPickAt(x, y) {
  setRay(x, y);
  const h = hitCell();
  return h ? h.idx : -1;
}

export function initPicking() {
  const THREE = window.THREE;
  rc = new THREE.Raycaster();
  pointer = new THREE.Vector2();
  ray = { ox: 0, oy: 0, oz: 0, dx: 0, dy: 0, dz: 1 };
  vpEl = document.getElementById('vp');
  canvasEl = document.getElementById('c');
  tipEl = document.getElementById('tip');
  canvasEl?.addEventListener('click', onClick);
  window.addEventListener('mousemove', doHover);
  canvasEl?.addEventListener('mouseleave', () => {
    pendingMove = null;
    leaveCanvas();
  });
  window._hoverPick = hoverPickAt;
  window._pickCellAt = cellPickAt;
  Object.defineProperty(window, '_labelShowAll', { get: () => _labelShowAll, set: setLabelShowAll, configurable: true });
  Object.defineProperty(window, '_labelActive', { get: () => _labelActive, set: setLabelActive, configurable: true });
}
