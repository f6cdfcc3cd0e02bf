// The orbit camera: our own orbit, pan and wheel rules, the fit to the active
// stack, the Reset button and the invert toggles. The vector maths and the
// clamps are plain functions of numbers.
import { stacks, S } from '../model/workspace.js';
import { controls } from '../model/display-settings.js';
import { camera } from './renderer.js';
import { applyValueLabelVisibility, setLabelActive } from './value-labels.js';
import { applyGapFast } from '../scene/gap.js';
import { stackHasReadings } from '../scene/cells.js';

export const ORBIT_SPEED = 0.007; // radians per layout pixel
export const PHI_MIN = 0.05;
export const PHI_MAX = Math.PI - 0.05;
export const R_MIN = 2;
export const R_MAX = 800;
export const WHEEL_SPEED = 0.06;
export const FIT_FACTOR = 2.6;

export const ORB_START = Object.freeze({ theta: Math.PI / 2, phi: 1.1, r: 60, px: 0, py: 0, pz: 0, panX: 0, panY: 0 });

export function makeOrb() {
  return { ...ORB_START, drag: false, rmb: false, lx: 0, ly: 0 };
}

// The one page-wide orbit record.
export const orb = makeOrb();

// While false, the next full scene build fits the camera and sets it.
export let autoCameraDone = false;

export function setAutoCameraDone(on) {
  autoCameraDone = !!on;
}

// After every build: the first one after a load or a reset fits the camera
// to the active stack.
export function fitCameraIfDue() {
  if (autoCameraDone) return;
  focusActiveStack();
  setAutoCameraDone(true);
}

const clamp = (v, a, b) => Math.max(a, Math.min(b, v));

// Camera placement from an orbit record: the offset from the look-at point,
// the camera's right and up directions, the look-at point (the pivot moved by
// the screen pan) and the camera position.
export function cameraVectors(o) {
  const st = Math.sin(o.theta), ct = Math.cos(o.theta);
  const sp = Math.sin(o.phi), cp = Math.cos(o.phi);
  const offset = [o.r * sp * st, o.r * cp, o.r * sp * ct];
  const right = [ct, 0, -st];
  const up = [-cp * st, sp, -cp * ct];
  const lookAt = [0, 1, 2].map((i) => [o.px, o.py, o.pz][i] + o.panX * right[i] + o.panY * up[i]);
  const position = [0, 1, 2].map((i) => lookAt[i] + offset[i]);
  return { offset, right, up, lookAt, position };
}

// A drag of (dx, dy) layout pixels with the left button: turns theta without
// bound and keeps phi off the poles.
export function orbitStep(o, dx, dy, invertX = false, invertY = false) {
  const ax = dx * ORBIT_SPEED, ay = dy * ORBIT_SPEED;
  o.theta += invertX ? ax : -ax;
  o.phi = clamp(invertY ? o.phi + ay : o.phi - ay, PHI_MIN, PHI_MAX);
}

// World units per pixel of a pan drag: slower close up, but never below 0.012.
export function panSpeed(r) {
  return Math.max(r * 0.0008, 0.012);
}

// A drag with the right button: the scene follows the pointer.
export function panStep(o, dx, dy) {
  const s = panSpeed(o.r);
  o.panX -= dx * s;
  o.panY += dy * s;
}

export function wheelStep(r, deltaY) {
  return clamp(r + deltaY * WHEEL_SPEED, R_MIN, R_MAX);
}

// Camera distance that fits a stack; the height term counts one gap per bar.
export function fitRadius(st) {
  return FIT_FACTOR * Math.max(st.barL, st.barW, st.nLayers * (st.barH + st.barGap));
}

export function camUpdate() {
  if (camera) {
    const v = cameraVectors(orb);
    camera.position.set(v.position[0], v.position[1], v.position[2]);
    camera.up.set(0, 1, 0);
    camera.lookAt(v.lookAt[0], v.lookAt[1], v.lookAt[2]);
    camera.updateMatrixWorld();
  }
  applyValueLabelVisibility(cameraVectors(orb).lookAt[1]);
}

// Fits the camera to the active stack, or the first stack holding readings;
// with none, back to the origin at distance 60, the pan left as it was.
export function focusActiveStack() {
  const active = S();
  const target = active && stackHasReadings(active) ? active : stacks.find(stackHasReadings);
  if (!target) {
    orb.r = 60;
    orb.px = orb.py = orb.pz = 0;
  } else {
    orb.r = fitRadius(target);
    orb.px = target.posX;
    orb.py = target.posY;
    orb.pz = target.posZ;
    orb.panX = orb.panY = 0;
  }
  camUpdate();
}

function endDrag() {
  orb.drag = false;
  orb.rmb = false;
}

// The press's default is prevented (no text selection, no native drag), and
// with it the focus change a press elsewhere would make: the field the
// focus was in is left here as any press outside it leaves it, committing
// its edit, so the keys that follow reach the view's shortcuts.
function onMouseDown(e) {
  e.preventDefault();
  const focused = document.activeElement;
  if (focused && focused !== document.body && typeof focused.blur === 'function') focused.blur();
  if (e.button === 0) orb.drag = true;
  if (e.button === 2) orb.rmb = true;
  orb.lx = orb._downX = e.clientX;
  orb.ly = orb._downY = e.clientY;
}

function onMouseMove(e) {
  const moving = orb.drag || orb.rmb;
  if (moving) {
    setLabelActive(true);
    const dx = e.clientX - orb.lx, dy = e.clientY - orb.ly;
    if (orb.drag) orbitStep(orb, dx, dy, controls.invertControlsX, controls.invertControlsY);
    if (orb.rmb) panStep(orb, dx, dy);
  }
  orb.lx = e.clientX;
  orb.ly = e.clientY;
  if (moving) camUpdate();
}

function onWheel(e) {
  e.preventDefault();
  setLabelActive(true);
  orb.r = wheelStep(orb.r, e.deltaY);
  camUpdate();
}

export function initOrbitControls() {
  camUpdate();
  const canvas = document.getElementById('c');
  canvas.addEventListener('mousedown', onMouseDown);
  window.addEventListener('mousemove', onMouseMove);
  window.addEventListener('mouseup', endDrag);
  window.addEventListener('blur', endDrag);
  document.addEventListener('visibilitychange', () => { if (document.hidden) endDrag(); });
  canvas.addEventListener('wheel', onWheel, { passive: false });
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  document.getElementById('vp').addEventListener('dragstart', (e) => e.preventDefault());

  window.orb = orb;
  window.camUpdate = camUpdate;
  window.focusActiveStack = focusActiveStack;
  Object.defineProperty(window, 'autoCameraDone', { get: () => autoCameraDone, set: setAutoCameraDone, configurable: true });
}

// Reset: the gap first, so that the fit measures the reset stack height.
function resetView() {
  for (const st of stacks) st.barGap = 0.5;
  const sGap = document.getElementById('sGap');
  if (sGap) sGap.value = '0.5';
  const vGap = document.getElementById('vGap');
  if (vGap) vGap.textContent = (0.5).toFixed(2);
  applyGapFast();
  Object.assign(orb, ORB_START);
  focusActiveStack();
}

export function wireResetButton() {
  document.getElementById('btnReset')?.addEventListener('click', resetView);
}
