// Batched drawing of the scene's many small box outlines and planes.
//
// A kiln of twelve stacks has thousands of edge boxes, outlines, flag
// outlines and planes; drawn one object each they cost a draw call each, and a
// big stack's frame takes seconds. Each of them is therefore a light record
// (position, scale, visibility, a material with colour and opacity, and its
// tags in `userData`) held in the registries and the stack lists like any
// scene object, and all records of one kind are drawn together as one
// instanced object. The passes change the records and mark the batches
// dirty; before the next render the drawing follows them, uploading only what
// changed. Colour and opacity live in the records' shared materials, which
// are few: a change there (the edge-opacity control) is seen without a mark.
import { scene } from './scene-root.js';

// The twelve edges of a unit box centred on the origin.
function unitBoxEdges() {
  const c = [-0.5, 0.5];
  const pts = [];
  for (const a of c) for (const b of c) {
    pts.push(-0.5, a, b, 0.5, a, b);
    pts.push(a, -0.5, b, a, 0.5, b);
    pts.push(a, b, -0.5, a, b, 0.5);
  }
  return new Float32Array(pts);
}

// A unit square lying horizontal, centred on the origin.
function unitPlane() {
  return new Float32Array([-0.5, 0, -0.5, 0.5, 0, -0.5, 0.5, 0, 0.5, -0.5, 0, -0.5, 0.5, 0, 0.5, -0.5, 0, 0.5]);
}

const VERTEX = `
attribute vec3 iOffset;
attribute vec3 iScale;
attribute vec4 iColor;
varying vec4 vColor;
void main() {
  vColor = iColor;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position * iScale + iOffset, 1.0);
}`;
const FRAGMENT = `
varying vec4 vColor;
void main() {
  if (vColor.a <= 0.0) discard;
  gl_FragColor = vColor;
}`;

// Batches of the current build, by kind and depth writing.
const batches = new Map();
// Set by every pass that changed a record's visibility, position or size.
let recordsDirty = false;

export function markBatchesDirty() {
  recordsDirty = true;
}

function record(kind, w, h, d, material) {
  const THREE = window.THREE;
  return {
    isBatched: true,
    kind,
    base: [w, h, d],
    position: new THREE.Vector3(),
    scale: new THREE.Vector3(1, 1, 1),
    visible: true,
    material,
    userData: {},
  };
}

// The edges of a box w by h by d, drawn with a line material.
export function makeBoxLines(w, h, d, material) {
  return record('lines', w, h, d, material);
}

// A horizontal plane w by d, drawn with a mesh material.
export function makePlane(w, d, material) {
  return record('planes', w, 1, d, material);
}

// Registers a record in `registries` and the stack's list, as addSceneObject
// does for ordinary objects, and joins it to its batch.
export function addBatchedObject(o, registries, stackList) {
  for (const r of registries) r.push(o);
  if (stackList) stackList.push(o);
  const key = o.kind + (o.material.depthWrite ? '|w' : '|n');
  let b = batches.get(key);
  if (!b) {
    b = { kind: o.kind, depthWrite: !!o.material.depthWrite, records: [], materials: new Set(), object: null };
    batches.set(key, b);
  }
  b.records.push(o);
  b.materials.add(o.material);
  return o;
}

function batchObject(b) {
  const THREE = window.THREE;
  const n = b.records.length;
  const geo = new THREE.InstancedBufferGeometry();
  geo.setAttribute('position', new THREE.BufferAttribute(b.kind === 'lines' ? unitBoxEdges() : unitPlane(), 3));
  b.off = new THREE.InstancedBufferAttribute(new Float32Array(n * 3), 3);
  b.scl = new THREE.InstancedBufferAttribute(new Float32Array(n * 3), 3);
  b.col = new THREE.InstancedBufferAttribute(new Float32Array(n * 4), 4);
  for (const a of [b.off, b.scl, b.col]) a.setUsage(THREE.DynamicDrawUsage);
  geo.setAttribute('iOffset', b.off);
  geo.setAttribute('iScale', b.scl);
  geo.setAttribute('iColor', b.col);
  geo.instanceCount = n;
  const material = new THREE.ShaderMaterial({
    vertexShader: VERTEX, fragmentShader: FRAGMENT, transparent: true, depthWrite: b.depthWrite,
    side: b.kind === 'planes' ? THREE.DoubleSide : THREE.FrontSide,
  });
  const o = b.kind === 'lines' ? new THREE.LineSegments(geo, material) : new THREE.Mesh(geo, material);
  // The geometry's own bounds are those of one unit box at the origin.
  o.frustumCulled = false;
  // Before the labels and the other transparent objects.
  o.renderOrder = -1;
  o.userData.isBatch = true;
  return o;
}

// Writes what the records show into the batch's buffers; only buffers that
// changed are uploaded. A hidden record is drawn at zero size and no opacity.
function syncBatch(b) {
  const { records, off, scl, col } = b;
  const O = off.array, Sc = scl.array, C = col.array;
  let dOff = false, dScl = false, dCol = false;
  for (let i = 0, j = 0, k = 0; i < records.length; i++, j += 3, k += 4) {
    const r = records[i];
    const m = r.material;
    const p = r.position;
    // the buffers hold single precision, so values compare as such
    if (O[j] !== Math.fround(p.x) || O[j + 1] !== Math.fround(p.y) || O[j + 2] !== Math.fround(p.z)) {
      O[j] = p.x; O[j + 1] = p.y; O[j + 2] = p.z;
      dOff = true;
    }
    const shown = r.visible && m.visible !== false;
    const s = r.scale, base = r.base;
    const sx = shown ? base[0] * s.x : 0, sy = shown ? base[1] * s.y : 0, sz = shown ? base[2] * s.z : 0;
    if (Sc[j] !== Math.fround(sx) || Sc[j + 1] !== Math.fround(sy) || Sc[j + 2] !== Math.fround(sz)) {
      Sc[j] = sx; Sc[j + 1] = sy; Sc[j + 2] = sz;
      dScl = true;
    }
    const c = m.color;
    const a = shown ? m.opacity : 0;
    if (C[k] !== Math.fround(c.r) || C[k + 1] !== Math.fround(c.g) || C[k + 2] !== Math.fround(c.b) || C[k + 3] !== Math.fround(a)) {
      C[k] = c.r; C[k + 1] = c.g; C[k + 2] = c.b; C[k + 3] = a;
      dCol = true;
    }
  }
  if (dOff) off.needsUpdate = true;
  if (dScl) scl.needsUpdate = true;
  if (dCol) col.needsUpdate = true;
}

// Whether any material of the batch changed colour, opacity or visibility
// since the last look.
function materialsChanged(b) {
  let changed = false;
  let i = 0;
  for (const m of b.materials) {
    const c = m.color;
    const st = b.matState;
    const vis = m.visible === false ? 0 : 1;
    if (st[i] !== c.r || st[i + 1] !== c.g || st[i + 2] !== c.b || st[i + 3] !== m.opacity || st[i + 4] !== vis) {
      st[i] = c.r; st[i + 1] = c.g; st[i + 2] = c.b; st[i + 3] = m.opacity; st[i + 4] = vis;
      changed = true;
    }
    i += 5;
  }
  return changed;
}

export function syncBatches() {
  const dirty = recordsDirty;
  recordsDirty = false;
  for (const b of batches.values()) {
    if (!b.object) continue;
    // both run: the material check also takes the materials' new state
    if (materialsChanged(b) || dirty) syncBatch(b);
  }
}

// After the build: one drawn object per batch.
export function finishBatches() {
  if (!scene) return;
  for (const b of batches.values()) {
    if (b.object || b.records.length === 0) continue;
    b.object = batchObject(b);
    b.matState = new Float64Array(b.materials.size * 5).fill(NaN);
    scene.add(b.object);
  }
  recordsDirty = true;
}

export function releaseBatches() {
  for (const b of batches.values()) {
    if (!b.object) continue;
    scene?.remove(b.object);
    b.object.geometry.dispose();
    b.object.material.dispose();
  }
  batches.clear();
}

// Drawn objects standing for the batches, for the benchmark and tests.
export function batchCount() {
  let n = 0;
  for (const b of batches.values()) if (b.object) n++;
  return n;
}

// What the drawing of a record holds now: its drawn size and opacity (zero
// for a hidden record), as of the last render.
export function drawnState(o) {
  for (const b of batches.values()) {
    const i = b.object ? b.records.indexOf(o) : -1;
    if (i < 0) continue;
    const s = b.scl.array, c = b.col.array, p = b.off.array;
    return { position: [p[3 * i], p[3 * i + 1], p[3 * i + 2]], size: [s[3 * i], s[3 * i + 1], s[3 * i + 2]], opacity: c[4 * i + 3] };
  }
  return null;
}

// World-space corners of a record's box, for the hover's line test.
export function boxCorners(o) {
  const [w, h, d] = o.base;
  const hx = (w * o.scale.x) / 2, hy = (h * o.scale.y) / 2, hz = (d * o.scale.z) / 2;
  const p = o.position;
  const out = [];
  for (const sx of [-1, 1]) for (const sy of [-1, 1]) for (const sz of [-1, 1]) out.push([p.x + sx * hx, p.y + sy * hy, p.z + sz * hz]);
  return out;
}

// Pairs of corner indices (from boxCorners) joined by an edge.
export const BOX_EDGES = [[0, 1], [2, 3], [4, 5], [6, 7], [0, 2], [1, 3], [4, 6], [5, 7], [0, 4], [1, 5], [2, 6], [3, 7]];
