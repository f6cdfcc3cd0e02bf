// Cell instances and stack geometry: every cell that has a reading is one
// instance of the single instanced mesh, with its edge box and value label;
// a stack without readings is drawn as a faint ghost. The geometry and
// counting functions at the top take plain records and numbers only, so they
// run without the 3D library or a page.
import { POSNAMES } from '../model/stack.js';
import { getMappedIndex, mapping } from '../model/mapping.js';
import { tc3 } from '../model/color-scale.js';
import { display } from '../model/display-settings.js';
import {
  _instanceMeta, _iMatrix, _cellInstMesh, cellMeshes, edgeLines, outlines, labelSprites,
  setCellInstMesh, makeInstanceMeta, addSceneObject, tagValueLabel, tagStackLabel,
} from './registries.js';
import { scene, MAX_ANISO } from '../view/renderer.js';

// A cell is drawn at 97 % of its extent, leaving a thin seam to its neighbours;
// its edge box at 98 %, just outside the cell.
const CELL_FILL = 0.97;
const EDGE_FILL = 0.98;

export function stackHasReadings(st) {
  return Array.isArray(st.data) && st.data.length > 0;
}

// World-unit geometry of a stack; positions follow one another along X, rows
// along Z, bars downwards from the top bar.
export function stackGeometry(st) {
  const cw = st.barW / st.nPos;
  const cl = st.barL / st.nRows;
  const ch = st.barH;
  const step = st.barH + st.barGap;
  const totalH = st.nLayers * step - st.barGap;
  const yTop = st.posY + totalH / 2 - st.barH / 2;
  return { cw, cl, ch, step, totalH, yTop };
}

// Centre height of bar li (0 = top bar).
export function barCentreY(geo, li) {
  return geo.yTop - li * geo.step;
}

// Centre of the cell in bar li, row ri (0 = front) and position pi (display
// order). By default the first position lies on the -X side; "rightleft"
// mirrors it to +X. The front row lies on the +Z side.
export function cellCentre(st, geo, li, ri, pi, posDir = mapping.mapPosDir) {
  const x = posDir === 'rightleft'
    ? st.posX + st.barW / 2 - (pi + 0.5) * geo.cw
    : st.posX - st.barW / 2 + (pi + 0.5) * geo.cw;
  const z = st.posZ + st.barL / 2 - (ri + 0.5) * geo.cl;
  return { x, y: barCentreY(geo, li), z };
}

export function shownScale(geo) {
  return [CELL_FILL * geo.cw, CELL_FILL * geo.ch, CELL_FILL * geo.cl];
}

// The transform scale of a cell: its shown scale, or zero while its bar is
// hidden, so the cell keeps its slot and the visibility pass can show it
// again without a rebuild.
export function instanceScale(st, geo, li) {
  return st.visibleLayers.has(li) ? [0, 0, 0] : shownScale(geo);
}

export function posName(pi) {
  return pi < POSNAMES.length ? POSNAMES[pi] : pi + 1;
}

// The reading of a display cell, or null when it has none: its index lies at
// or past the end of the reading list, or the entry there is empty.
export function cellReading(st, li, ri, pi) {
  const idx = getMappedIndex(st, li, ri, pi);
  if (idx >= st.data.length) return null;
  const v = st.data[idx];
  return v === null || v === undefined ? null : v;
}

// The cells of bar li that have a reading, rows from the front, positions in
// display order: the build order of their instances.
export function barCells(st, geo, li, posDir = mapping.mapPosDir) {
  const out = [];
  for (let ri = 0; ri < st.nRows; ri++) {
    for (let pi = 0; pi < st.nPos; pi++) {
      const v = cellReading(st, li, ri, pi);
      if (v === null) continue;
      const c = cellCentre(st, geo, li, ri, pi, posDir);
      out.push({ v, li, ri, pi, x: c.x, y: c.y, z: c.z });
    }
  }
  return out;
}

// Instance slots of a build: every cell whose index lies inside its stack's
// reading list, over all stacks with readings, hidden bars and empty entries
// included; at least one, so the mesh always exists.
export function countSlots(stackList) {
  let n = 0;
  for (const st of stackList) {
    if (!stackHasReadings(st)) continue;
    const len = st.data.length;
    for (let li = 0; li < st.nLayers; li++) {
      for (let ri = 0; ri < st.nRows; ri++) {
        for (let pi = 0; pi < st.nPos; pi++) {
          if (getMappedIndex(st, li, ri, pi) < len) n++;
        }
      }
    }
  }
  return Math.max(n, 1);
}

// One decimal, a tie on the stored value going away from zero (2.25 shows 2.3).
export function valueText(v) {
  return (v < 0 ? '-' : '') + Math.abs(v).toFixed(1);
}

// Dark ink on a pale pill, light ink on a dark one; r, g, b are 0..255.
export function labelInk(r, g, b) {
  const brightness = 0.299 * r / 255 + 0.587 * g / 255 + 0.114 * b / 255;
  return brightness > 0.45 ? 'rgba(0,0,0,0.92)' : 'rgba(255,255,255,0.95)';
}

// A name longer than `max` characters keeps its first max - 1 and an ellipsis.
export function cutName(name, max) {
  const s = String(name);
  return s.length > max ? s.slice(0, max - 1) + '…' : s;
}

// ---------------------------------------------------------------------------
// Label drawing. A label canvas is 512 by 256 pixels, half a megabyte, so
// labels that show the same text in the same colour and size share one canvas
// and texture; what is drawn depends only on the text, the rounded channels
// and the size flag, which make the key. A shared canvas is drawn when its
// texture's image is first asked for, which the renderer does when a label
// using it is first drawn: most value labels stay hidden, and their canvases
// are never made. The shared textures belong to the build that made them and
// are released by its clear.
const labelCache = new Map();

function canvasTexture(canvas) {
  const THREE = window.THREE;
  const tex = new THREE.CanvasTexture(canvas);
  tex.anisotropy = MAX_ANISO;
  tex.minFilter = THREE.LinearFilter;
  tex.generateMipmaps = false;
  return tex;
}

// A texture whose canvas is drawn by `draw` on first use of its image.
function lazyCanvasTexture(entry, draw) {
  const THREE = window.THREE;
  const tex = new THREE.Texture();
  Object.defineProperty(tex, 'image', {
    get() {
      if (!entry.canvas) entry.canvas = draw();
      return entry.canvas;
    },
    set() {},
    configurable: true,
  });
  tex.anisotropy = MAX_ANISO;
  tex.minFilter = THREE.LinearFilter;
  tex.generateMipmaps = false;
  tex.needsUpdate = true;
  return tex;
}

function labelMaterial(tex) {
  // Drawn over all geometry.
  return new window.THREE.SpriteMaterial({ map: tex, transparent: true, depthWrite: false, depthTest: false });
}

function drawPill(text, r, g, b, small) {
  const canvas = document.createElement('canvas');
  canvas.width = 512;
  canvas.height = 256;
  const ctx = canvas.getContext('2d');
  ctx.scale(4, 4);
  ctx.imageSmoothingEnabled = false;
  ctx.fillStyle = `rgba(${r},${g},${b},0.95)`;
  ctx.beginPath();
  ctx.roundRect(4, 10, 120, 44, 6);
  ctx.fill();
  ctx.fillStyle = labelInk(r, g, b);
  ctx.font = `700 ${small ? 26 : 31}px "Courier New", monospace`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(text, 64, 32);
  return canvas;
}

// The shared texture of a label; colour channels 0..1.
export function labelTexture(text, color, small = false) {
  const r = Math.round(color.r * 255), g = Math.round(color.g * 255), b = Math.round(color.b * 255);
  const key = `${text}|${r},${g},${b}|${small ? 1 : 0}`;
  let entry = labelCache.get(key);
  if (!entry) {
    entry = { canvas: null, texture: null };
    entry.texture = lazyCanvasTexture(entry, () => drawPill(String(text), r, g, b, small));
    labelCache.set(key, entry);
  }
  return entry.texture;
}

// A sprite showing `text` on a rounded pill of `color` (channels 0..1).
export function makeSprite(text, color, small = false) {
  return new window.THREE.Sprite(labelMaterial(labelTexture(text, color, small)));
}

export function labelCacheSize() {
  return labelCache.size;
}

// Label canvases drawn so far.
export function labelCanvasCount() {
  let n = 0;
  for (const e of labelCache.values()) if (e.canvas) n++;
  return n;
}

// Page-wide names of this module.
export function installCellGlobals() {
  window.makeSprite = makeSprite;
  window._labelCacheSize = labelCacheSize;
  window._labelCanvasCount = labelCanvasCount;
}

export function releaseLabelTextures() {
  for (const { canvas, texture } of labelCache.values()) {
    texture.dispose();
    if (canvas) {
      // frees the backing store now rather than at the next collection
      canvas.width = 0;
      canvas.height = 0;
    }
  }
  labelCache.clear();
}

// ---------------------------------------------------------------------------
// Build of one stack with readings: its geometry, whether it is the active
// one, and the unit-box edge geometry its edge boxes and flag outlines share.
export function makeStackBuild(st, active) {
  const THREE = window.THREE;
  return {
    st,
    active,
    geo: stackGeometry(st),
    posDir: mapping.mapPosDir,
    edgeGeo: new THREE.EdgesGeometry(new THREE.BoxGeometry(1, 1, 1)),
  };
}

// Value labels of equal reading share their material: colour and text both
// follow from the reading, so a recolour gives every label of one material
// the same new texture. Emptied by every clear.
const valueLabelMaterials = new Map();

function valueLabelMaterial(v, color) {
  let m = valueLabelMaterials.get(v);
  if (!m) {
    m = labelMaterial(labelTexture(valueText(v), color));
    valueLabelMaterials.set(v, m);
  }
  return m;
}

// Edge boxes of equal reading share their material; it is never changed per
// box (the edge-opacity control sets every edge alike), and an edge box keeps
// its colour until the next build. Emptied by every clear.
const edgeMaterials = new Map();

export function releaseSharedMaterials() {
  edgeMaterials.clear();
  valueLabelMaterials.clear();
}

// Keyed by the reading: within one build the colour follows from it.
function edgeMaterial(v, color) {
  let m = edgeMaterials.get(v);
  if (!m) {
    m = new window.THREE.LineBasicMaterial({ color: color.clone().multiplyScalar(0.7), transparent: true, opacity: display.edgeAlpha });
    edgeMaterials.set(v, m);
  }
  return m;
}

// The instanced mesh with `slots` slots, every slot white until written.
export function createCellMesh(slots) {
  const THREE = window.THREE;
  const transparent = display.fillAlpha < 0.99;
  const material = new THREE.MeshPhongMaterial({
    color: 0xffffff, opacity: display.fillAlpha, transparent, depthWrite: true, side: THREE.DoubleSide,
  });
  const mesh = new THREE.InstancedMesh(new THREE.BoxGeometry(1, 1, 1), material, slots);
  mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
  mesh.instanceColor = new THREE.InstancedBufferAttribute(new Float32Array(slots * 3).fill(1), 3);
  mesh.instanceColor.setUsage(THREE.DynamicDrawUsage);
  mesh.count = 0;
  scene.add(mesh);
  setCellInstMesh(mesh);
  cellMeshes.length = 0;
  cellMeshes.push(mesh);
  return mesh;
}

// Writes the next instance for `cell` (from barCells) and its record; the
// cell gains its colour and instance index for the steps that follow.
export function placeCellInstance(sb, cell) {
  const { st, geo } = sb;
  const mesh = _cellInstMesh;
  const idx = mesh.count;
  const color = tc3(cell.v, display.minT, display.maxT);
  const [sx, sy, sz] = shownScale(geo);
  const [tx, ty, tz] = instanceScale(st, geo, cell.li);
  _iMatrix.makeScale(tx, ty, tz);
  _iMatrix.setPosition(cell.x, cell.y, cell.z);
  mesh.setMatrixAt(idx, _iMatrix);
  mesh.setColorAt(idx, color);
  _instanceMeta[idx] = makeInstanceMeta(cell.v, st, cell.li, cell.ri, posName(cell.pi), cell.x, cell.y, cell.z, sx, sy, sz);
  st.meshes.push({ _instIdx: idx });
  mesh.count = idx + 1;
  cell.color = color;
  cell.instIdx = idx;
  return cell;
}

// Edge box of a placed cell; edge boxes of hidden bars are made too and the
// visibility pass hides them.
export function addEdgeBox(sb, cell) {
  const { st, geo } = sb;
  const line = new window.THREE.LineSegments(sb.edgeGeo, edgeMaterial(cell.v, cell.color));
  line.scale.set(EDGE_FILL * geo.cw, EDGE_FILL * geo.ch, EDGE_FILL * geo.cl);
  line.position.set(cell.x, cell.y, cell.z);
  addSceneObject(line, [edgeLines], st.edges);
}

// Value label of a placed cell, created hidden: the value-label pass decides
// which labels show.
export function addValueLabel(sb, cell) {
  const { st, geo } = sb;
  const sp = new window.THREE.Sprite(valueLabelMaterial(cell.v, cell.color));
  sp.position.set(cell.x, cell.y, cell.z);
  sp.scale.set(0.92 * geo.cw, 0.72 * geo.ch, 1);
  sp.visible = false;
  tagValueLabel(sp, st.id, cell.li + 1, cell.instIdx);
  addSceneObject(sp, [labelSprites], st.labels);
}

// Hands the placed instances to the renderer.
export function finishCellMesh() {
  const mesh = _cellInstMesh;
  if (!mesh) return;
  mesh.instanceMatrix.needsUpdate = true;
  mesh.instanceColor.needsUpdate = true;
}

// ---------------------------------------------------------------------------
// Ghost of a stack without readings: faint cell boxes and bar outlines in the
// stack's colour, a stack box and a drop-CSV label that activates the stack.
// Stronger while the stack is the active one, as of this build.
function ghostLines(sx, sy, sz, color, opacity) {
  const THREE = window.THREE;
  return {
    geometry: new THREE.EdgesGeometry(new THREE.BoxGeometry(sx, sy, sz)),
    material: new THREE.LineBasicMaterial({ color, transparent: true, opacity }),
  };
}

function dropLabelCanvas(st, active, color) {
  const canvas = document.createElement('canvas');
  canvas.width = 1024;
  canvas.height = 256;
  const ctx = canvas.getContext('2d');
  ctx.scale(4, 4);
  const [r, g, b] = [color.r, color.g, color.b].map((c) => Math.round(c * 255));
  ctx.fillStyle = active ? `rgba(${r},${g},${b},${0xcc / 255})` : 'rgba(45,45,45,0.92)';
  ctx.beginPath();
  ctx.roundRect(6, 10, 244, 44, 8);
  ctx.fill();
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillStyle = '#fff';
  ctx.font = 'bold 21px monospace';
  ctx.fillText(cutName(st.name, 14), 128, 20);
  ctx.fillStyle = active ? 'rgba(255,200,150,0.9)' : 'rgba(180,180,180,0.85)';
  ctx.font = '13px monospace';
  ctx.fillText('↑ drop CSV to load', 128, 44);
  return canvas;
}

export function buildGhost(st, active) {
  const THREE = window.THREE;
  const geo = stackGeometry(st);
  const color = new THREE.Color(st.color);
  const add = (o) => addSceneObject(o, [outlines], st.outlines);

  const cellBox = ghostLines(0.92 * geo.cw, 0.9 * st.barH, 0.92 * geo.cl, color, active ? 0.09 : 0.04);
  const barBox = ghostLines(st.barW, st.barH, st.barL, color, active ? 0.35 : 0.12);
  for (let li = 0; li < st.nLayers; li++) {
    const y = barCentreY(geo, li);
    for (let ri = 0; ri < st.nRows; ri++) {
      for (let pi = 0; pi < st.nPos; pi++) {
        const c = cellCentre(st, geo, li, ri, pi);
        const o = new THREE.LineSegments(cellBox.geometry, cellBox.material);
        o.position.set(c.x, y, c.z);
        add(o);
      }
    }
    const bar = new THREE.LineSegments(barBox.geometry, barBox.material);
    bar.position.set(st.posX, y, st.posZ);
    add(bar);
  }
  const stackBox = ghostLines(st.barW + 0.3, geo.totalH + 0.3, st.barL + 0.3, color, active ? 0.28 : 0.10);
  const box = new THREE.LineSegments(stackBox.geometry, stackBox.material);
  box.position.set(st.posX, st.posY, st.posZ);
  add(box);

  const label = new THREE.Sprite(labelMaterial(canvasTexture(dropLabelCanvas(st, active, color))));
  const nw = Math.max(1.6 * st.barW, 8);
  label.position.set(st.posX, st.posY + geo.totalH / 2 + 1.4 * st.barH, st.posZ);
  label.scale.set(nw, 0.22 * nw, 1);
  tagStackLabel(label, st.id);
  addSceneObject(label, [outlines, labelSprites], st.outlines);
}
