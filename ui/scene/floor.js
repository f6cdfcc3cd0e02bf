// The oven floor under all stacks: a plane, a grid every 4 units, a border
// and four direction labels that add a stack on their side when clicked.
// The layout rules at the top are plain functions of the stack records.
import { stacks } from '../model/workspace.js';
import { ovenFloorObjs, floorLabelSprites, addSceneObject, tagFloorObject, tagFloorLabel } from './registries.js';
import { stackGeometry } from './cells.js';
import { cutText } from '../model/text-cut.js';
import { labelCanvas, labelMaterial, sharedLabelTexture } from './label-textures.js';

const MARGIN = 4;
const GRID_STEP = 4;
// Grid lines are drawn while within this much past the far margin, so a
// line that lands on it by floating-point drift is kept.
const GRID_TOLERANCE = 0.01;
const FLOOR_DROP = 1.2;
const LABEL_LIFT = 0.5;
const LABEL_INSET = 2.5;

export const FLOOR_DIRS = ['front', 'back', 'left', 'right'];
const DEFAULT_TEXT = { front: 'Front', back: 'Back', left: 'Left', right: 'Right' };

// Lines every GRID_STEP from `from` while at most `to` (with the tolerance).
export function gridLines(from, to) {
  const out = [];
  for (let i = 0; ; i++) {
    const v = from + i * GRID_STEP;
    if (v > to + GRID_TOLERANCE) break;
    out.push(v);
  }
  return out;
}

// The floor's extent over all stacks, with or without readings.
export function floorLayout(list) {
  let minX = Infinity, maxX = -Infinity, minZ = Infinity, maxZ = -Infinity, minY = Infinity;
  for (const st of list) {
    const { totalH } = stackGeometry(st);
    minX = Math.min(minX, st.posX - st.barW / 2);
    maxX = Math.max(maxX, st.posX + st.barW / 2);
    minZ = Math.min(minZ, st.posZ - st.barL / 2);
    maxZ = Math.max(maxZ, st.posZ + st.barL / 2);
    minY = Math.min(minY, st.posY - totalH / 2);
  }
  const flW = maxX - minX + 2 * MARGIN, flD = maxZ - minZ + 2 * MARGIN;
  const fcx = (minX + maxX) / 2, fcz = (minZ + maxZ) / 2;
  const floorY = minY - FLOOR_DROP;
  const lblW = Math.max(0.18 * flW, 5);
  return {
    minX, maxX, minZ, maxZ, minY, flW, flD, fcx, fcz, floorY,
    gridX: gridLines(minX - MARGIN, maxX + MARGIN),
    gridZ: gridLines(minZ - MARGIN, maxZ + MARGIN),
    label: {
      w: lblW, h: 0.28 * lblW, y: floorY + LABEL_LIFT,
      front: [fcx, maxZ + LABEL_INSET], back: [fcx, minZ - LABEL_INSET],
      left: [minX - LABEL_INSET, fcz], right: [maxX + LABEL_INSET, fcz],
    },
  };
}

// The floor's height as the gap pass recomputes it: under the lowest stack.
export function floorYOf(list) {
  let minY = Infinity;
  for (const st of list) minY = Math.min(minY, st.posY - stackGeometry(st).totalH / 2);
  return minY - FLOOR_DROP;
}

// The bare direction word of each side: the trimmed orientation label, or
// the default word when it is missing or blank. `read(dir)` gives the raw text.
export function floorWords(read) {
  const out = {};
  for (const dir of FLOOR_DIRS) {
    const raw = read(dir);
    const t = typeof raw === 'string' ? raw.trim() : '';
    out[dir] = t || DEFAULT_TEXT[dir];
  }
  return out;
}

// The label text of a side, its arrow pointing outwards.
export function floorLabelText(dir, word) {
  switch (dir) {
    case 'front': return '↑ ' + word;
    case 'back': return word + ' ↓';
    case 'left': return '← ' + word;
    default: return word + ' →';
  }
}

// The texts drawn on the two faces: the label cut to 12 characters, and on
// hover "+ " and the bare word cut to 10.
export function floorFaceTexts(dir, word) {
  return { normal: cutText(floorLabelText(dir, word), 12), hover: '+ ' + cutText(word, 10) };
}

function faceCanvas(text, hover) {
  const { canvas, ctx } = labelCanvas('floor');
  ctx.fillStyle = hover ? 'rgba(30,15,5,0.95)' : 'rgba(20,20,20,0.82)';
  ctx.strokeStyle = hover ? '#C84A0A' : '#b0a090';
  ctx.lineWidth = hover ? 3 : 2;
  ctx.beginPath();
  ctx.roundRect(6, 10, 244, 44, 8);
  ctx.fill();
  ctx.stroke();
  ctx.fillStyle = hover ? '#C84A0A' : '#b0a090';
  ctx.font = 'bold 26px monospace';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(text, 128, 32);
  return canvas;
}

function faceTexture(text, hover) {
  return sharedLabelTexture('floor', `${hover ? 'h' : 'n'}|${text}`, () => faceCanvas(text, hover));
}

// The orientation label inputs, read as the floor is built.
function orientationInput(dir) {
  const el = document.querySelector(`.cmp-inp[data-key="${dir}"]`);
  return el ? el.value : undefined;
}

function lineObject(points, color, opacity, loop) {
  const THREE = window.THREE;
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.Float32BufferAttribute(points, 3));
  const mat = new THREE.LineBasicMaterial({ color, transparent: true, opacity });
  return loop ? new THREE.LineLoop(geo, mat) : new THREE.LineSegments(geo, mat);
}

// Floor stage of the build, before the ghosts.
export function buildOvenFloor() {
  const THREE = window.THREE;
  const f = floorLayout(stacks);
  const add = (o) => addSceneObject(o, [ovenFloorObjs]);
  const x0 = f.minX - MARGIN, x1 = f.maxX + MARGIN, z0 = f.minZ - MARGIN, z1 = f.maxZ + MARGIN;
  const y = f.floorY;

  const plane = new THREE.Mesh(
    new THREE.PlaneGeometry(f.flW, f.flD),
    new THREE.MeshBasicMaterial({ color: 0x151515, transparent: true, opacity: 0.55, side: THREE.DoubleSide }),
  );
  plane.rotation.x = -Math.PI / 2;
  plane.position.set(f.fcx, y, f.fcz);
  add(tagFloorObject(plane, false, y));

  const pts = [];
  for (const x of f.gridX) pts.push(x, y, z0, x, y, z1);
  for (const z of f.gridZ) pts.push(x0, y, z, x1, y, z);
  add(tagFloorObject(lineObject(pts, 0x2a2a2a, 0.5, false), true, y));
  add(tagFloorObject(lineObject([x0, y, z0, x1, y, z0, x1, y, z1, x0, y, z1], 0x3a3a3a, 0.7, true), true, y));

  const words = floorWords(orientationInput);
  for (const dir of FLOOR_DIRS) {
    const faces = floorFaceTexts(dir, words[dir]);
    const texNormal = faceTexture(faces.normal, false);
    const texHover = faceTexture(faces.hover, true);
    const sp = new THREE.Sprite(labelMaterial(texNormal));
    const [lx, lz] = f.label[dir];
    sp.position.set(lx, f.label.y, lz);
    sp.scale.set(f.label.w, f.label.h, 1);
    tagFloorObject(sp, false, y, LABEL_LIFT);
    tagFloorLabel(sp, dir, texNormal, texHover);
    addSceneObject(sp, [ovenFloorObjs, floorLabelSprites]);
  }
}
