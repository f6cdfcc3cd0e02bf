// The compass overlay and the orientation labels. The projection and the
// label rules are plain functions of numbers and records.
import { display } from '../model/display-settings.js';
import { ORIENT_KEYS, ORIENT_DEFAULTS } from '../model/orient-labels.js';
import { firstChars } from '../model/text-cut.js';
import { camera } from './renderer.js';

export const COMPASS_KEY = 'tarnwell_compass_v1';
export { ORIENT_KEYS, ORIENT_DEFAULTS };

// The six names of the kiln's sides, page-wide.
export const orientLabels = { ...ORIENT_DEFAULTS };

// World directions: +Z is the kiln's front, +X its right.
export const AXES = [
  { key: 'left', v: [-1, 0, 0], color: '#e05555' },
  { key: 'right', v: [1, 0, 0], color: '#993333' },
  { key: 'top', v: [0, 1, 0], color: '#55cc55' },
  { key: 'bottom', v: [0, -1, 0], color: '#337733' },
  { key: 'back', v: [0, 0, -1], color: '#5588ee' },
  { key: 'front', v: [0, 0, 1], color: '#2255aa' },
];

export const COMPASS_SIZE = 80;
const SIZE = COMPASS_SIZE;
const CENTRE = 40;
const ARM = 30;
const LABEL_GAP = 7;
// Labels keep this far from the canvas edge, clear of the box's rounded corners.
export const LABEL_MARGIN = 2;
// The shadow copy is drawn one pixel right of and below the text.
const SHADOW = 1;
export const LABEL_FONT_PX = 9;

// Depths this close to each other, or to zero, are rounding noise: an axis
// lying in the screen plane comes out a hair in front or behind depending on
// how the camera matrix was worked out. Treated as equal, such an axis faces
// neither way and ties keep the table order, the same on every run.
const DEPTH_EPS = 1e-9;

// Each axis turned into view space by the rotation part of a view matrix
// (`m`: 16 numbers, column-major) with its tip on the compass, drawn from the
// farthest to the nearest; equal depths keep the table order.
export function projectAxes(m) {
  const out = AXES.map((a, i) => {
    const [x, y, z] = a.v;
    const vx = m[0] * x + m[4] * y + m[8] * z;
    const vy = m[1] * x + m[5] * y + m[9] * z;
    const rz = m[2] * x + m[6] * y + m[10] * z;
    const vz = Math.abs(rz) < DEPTH_EPS ? 0 : rz;
    return { key: a.key, color: a.color, order: i, vx, vy, vz, tipX: CENTRE + ARM * vx, tipY: CENTRE - ARM * vy, front: vz > 0 };
  });
  return out.sort((a, b) => (Math.abs(a.vz - b.vz) > DEPTH_EPS ? a.vz - b.vz : a.order - b.order));
}

// An axis's text: its label, or the key when the label is empty, cut to four characters.
export function axisLabelText(labels, key) {
  const t = labels[key] || key;
  return firstChars(t, 4);
}

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

// Where the centre of a text of width w and height h stands: 7 px beyond the
// tip, away from the centre (on the tip when the tip is on the centre), pulled
// in just far enough that the text and its shadow stay whole inside the
// compass. A tip near the edge would otherwise leave half a word outside.
export function labelPosition(tipX, tipY, w, h) {
  const dx = tipX - CENTRE, dy = tipY - CENTRE;
  const len = Math.hypot(dx, dy);
  const x = len === 0 ? tipX : tipX + (dx / len) * LABEL_GAP;
  const y = len === 0 ? tipY : tipY + (dy / len) * LABEL_GAP;
  return [
    clamp(x, LABEL_MARGIN + w / 2, SIZE - LABEL_MARGIN - SHADOW - w / 2),
    clamp(y, LABEL_MARGIN + h / 2, SIZE - LABEL_MARGIN - SHADOW - h / 2),
  ];
}

// The box a centred text of width w and height h covers at (x, y), its shadow included.
export function labelBox(x, y, w, h) {
  return { left: x - w / 2, top: y - h / 2, right: x + w / 2 + SHADOW, bottom: y + h / 2 + SHADOW };
}

// Stored labels over the current ones: only the six keys, and only values
// that are non-empty texts. Text that is not JSON, or JSON that is not an
// object, changes nothing.
export function mergeStoredLabels(labels, storedText) {
  let stored;
  try {
    stored = storedText ? JSON.parse(storedText) : {};
  } catch {
    return labels;
  }
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return labels;
  for (const k of ORIENT_KEYS) {
    if (typeof stored[k] === 'string' && stored[k] !== '') labels[k] = stored[k];
  }
  return labels;
}

// ---------------------------------------------------------------------------
let ctx = null;

// The backing store follows the device pixel ratio, capped at 4; the context is
// scaled once, so drawing works in layout pixels.
export function initCompassCanvas() {
  const cv = document.getElementById('compass');
  if (!cv) return;
  const d = Math.min(window.devicePixelRatio || 1, 4);
  cv.width = SIZE * d;
  cv.height = SIZE * d;
  ctx = cv.getContext('2d');
  ctx.scale(d, d);
}

export function drawCompass() {
  if (!ctx) return;
  ctx.clearRect(0, 0, SIZE, SIZE);
  if (!display.showCompass || !camera) return;
  const axes = projectAxes(camera.matrixWorldInverse.elements);
  for (const a of axes) {
    const col = a.color + (a.front ? 'ff' : '59');
    ctx.strokeStyle = col;
    ctx.fillStyle = col;
    ctx.lineWidth = a.front ? 2.5 : 1.4;
    ctx.beginPath();
    ctx.moveTo(CENTRE, CENTRE);
    ctx.lineTo(a.tipX, a.tipY);
    ctx.stroke();
    ctx.beginPath();
    ctx.arc(a.tipX, a.tipY, a.front ? 3.2 : 1.8, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.font = `bold ${LABEL_FONT_PX}px monospace`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  for (const a of axes) {
    if (!a.front) continue;
    const text = axisLabelText(orientLabels, a.key);
    const [x, y] = labelPosition(a.tipX, a.tipY, ctx.measureText(text).width, LABEL_FONT_PX);
    ctx.fillStyle = 'rgba(0,0,0,0.7)';
    ctx.fillText(text, x + 1, y + 1);
    ctx.fillStyle = a.color;
    ctx.fillText(text, x, y);
  }
}

// ---------------------------------------------------------------------------
export function saveOrientLabels() {
  try {
    localStorage.setItem(COMPASS_KEY, JSON.stringify(orientLabels));
  } catch {
    // storage unavailable: the labels live for this run only
  }
}

function labelInputs() {
  return document.querySelectorAll('.cmp-inp');
}

export function showOrientLabelInputs() {
  for (const inp of labelInputs()) {
    const k = inp.dataset.key;
    if (ORIENT_KEYS.includes(k)) inp.value = orientLabels[k];
  }
}

export function loadOrientLabels() {
  let text = null;
  try {
    text = localStorage.getItem(COMPASS_KEY);
  } catch {
    text = null;
  }
  mergeStoredLabels(orientLabels, text);
  showOrientLabelInputs();
}

// Shows or hides the compass and redraws it; kiln restore and project open
// set the switch the same way.
export function setCompassShown(on) {
  display.showCompass = !!on;
  document.getElementById('tCompass')?.classList.toggle('on', display.showCompass);
  const box = document.getElementById('compassBox');
  if (box) box.style.display = display.showCompass ? 'block' : 'none';
  drawCompass();
}

export function wireCompassToggle() {
  document.getElementById('tCompass')?.addEventListener('click', () => setCompassShown(!display.showCompass));
}

// The label inputs, then the stored labels.
export function initOrientLabels() {
  for (const inp of labelInputs()) {
    const k = inp.dataset.key;
    if (!ORIENT_KEYS.includes(k)) continue;
    inp.addEventListener('input', () => {
      orientLabels[k] = inp.value || k;
      saveOrientLabels();
      drawCompass();
    });
  }
  loadOrientLabels();
  window.orientLabels = orientLabels;
  window.drawCompass = drawCompass;
}
