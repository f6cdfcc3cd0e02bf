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
  _instanceMeta, _iMatrix, _cellInstMesh, _pickGrids, cellMeshes, edgeLines, outlines, labelSprites,
  setCellInstMesh, makeInstanceMeta, addSceneObject, tagValueLabel, tagStackLabel,
} from './registries.js';
import { scene } from './scene-root.js';
import {
  labelCanvas, labelMaterial, labelTexture, makeSprite, sharedLabelTexture, rgb255,
  labelCacheSize, labelCanvasCount, labelCanvasStats,
} from './label-textures.js';
import { makeBoxLines, addBatchedObject, drawnState } from './batches.js';
import { makeLabelRecord, addPooledLabel, pooledSpriteCount } from './label-pool.js';
import { makePickGrid, setGridCell } from './lattice.js';
import { setCellMaterialOpacity, applyFillOpacity } from './opacity.js';
import { cutText } from '../model/text-cut.js';

// Label drawing lives with the other label kinds; these names stay here too.
export { makeSprite, labelTexture, labelInk, releaseLabelTextures, labelCacheSize, labelCanvasCount } from './label-textures.js';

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

// Where a display cell sits in its stack's pick lattice: columns from -X,
// bars from the top, rows from the back (-Z).
export function latticeIndex(st, li, ri, pi, posDir = mapping.mapPosDir) {
  return [posDir === 'rightleft' ? st.nPos - 1 - pi : pi, li, st.nRows - 1 - ri];
}

// The pick lattice of a stack as built now (lattice.js), before its cells are set.
export function stackPickGrid(st) {
  const geo = stackGeometry(st);
  return makePickGrid({
    stackId: st.id, nx: st.nPos, ny: st.nLayers, nz: st.nRows,
    x0: st.posX - st.barW / 2, z0: st.posZ - st.barL / 2, cw: geo.cw, cl: geo.cl, yTop: geo.yTop, step: geo.step,
  });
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


// ---------------------------------------------------------------------------
// Page-wide names of this module.
export function installCellGlobals() {
  window.makeSprite = makeSprite;
  window._labelCacheSize = labelCacheSize;
  window._labelCanvasCount = labelCanvasCount;
  window._labelCanvasStats = labelCanvasStats;
  window.setEdgeOpacity = setEdgeOpacity;
  window.setFillOpacity = setFillOpacity;
  window._batchDrawn = drawnState;
  window._pooledLabels = pooledSpriteCount;
}

// ---------------------------------------------------------------------------
// Build of one stack with readings: its geometry, whether it is the active
// one, and the lattice through which picking finds its cells.
export function makeStackBuild(st, active) {
  const geo = stackGeometry(st);
  const grid = stackPickGrid(st);
  _pickGrids.push(grid);
  return { st, active, geo, posDir: mapping.mapPosDir, grid };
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

// Edge opacity: every cell edge box at once; no rebuild.
export function setEdgeOpacity(alpha) {
  display.edgeAlpha = alpha;
  const seen = new Set();
  for (const e of edgeLines) {
    if (seen.has(e.material)) continue;
    seen.add(e.material);
    e.material.opacity = alpha;
  }
}

// Fill opacity: the one cell material, changed in place; no rebuild.
export function setFillOpacity(alpha) {
  display.fillAlpha = alpha;
  applyFillOpacity(alpha);
}

// The instanced mesh with `slots` slots, every slot white until written.
export function createCellMesh(slots) {
  const THREE = window.THREE;
  const material = new THREE.MeshPhongMaterial({ color: 0xffffff, side: THREE.DoubleSide });
  // Built as the fill-opacity slider leaves a built material, so a setting
  // looks the same before and after a rebuild.
  setCellMaterialOpacity(material, display.fillAlpha);
  const mesh = new THREE.InstancedMesh(new THREE.BoxGeometry(1, 1, 1), material, slots);
  mesh.instanceMatrix.setUsage(THREE.DynamicDrawUsage);
  mesh.instanceColor = new THREE.InstancedBufferAttribute(new Float32Array(slots * 3).fill(1), 3);
  mesh.instanceColor.setUsage(THREE.DynamicDrawUsage);
  mesh.count = 0;
  // The geometry's bounds are those of one unit box at the origin, not of
  // the cells: culled by them, a kiln's cells vanish once the origin leaves
  // the view.
  mesh.frustumCulled = false;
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
  const [ix, iy, iz] = latticeIndex(st, cell.li, cell.ri, cell.pi, sb.posDir);
  setGridCell(sb.grid, ix, iy, iz, idx);
  cell.color = color;
  cell.instIdx = idx;
  return cell;
}

// Edge box of a placed cell; edge boxes of hidden bars are made too and the
// visibility pass hides them.
export function addEdgeBox(sb, cell) {
  const { st, geo } = sb;
  const line = makeBoxLines(EDGE_FILL * geo.cw, EDGE_FILL * geo.ch, EDGE_FILL * geo.cl, edgeMaterial(cell.v, cell.color));
  line.position.set(cell.x, cell.y, cell.z);
  addBatchedObject(line, [edgeLines], st.edges);
}

// Value label of a placed cell, created hidden: the value-label pass decides
// which labels show. A light record, drawn by the label pool while shown.
export function addValueLabel(sb, cell) {
  const { st, geo } = sb;
  const o = makeLabelRecord(valueLabelMaterial(cell.v, cell.color));
  o.position.set(cell.x, cell.y, cell.z);
  o.scale.set(0.92 * geo.cw, 0.72 * geo.ch, 1);
  tagValueLabel(o, st.id, cell.li + 1, cell.instIdx);
  labelSprites.push(o);
  st.labels.push(o);
  addPooledLabel(o);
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
function ghostMaterial(color, opacity) {
  return new window.THREE.LineBasicMaterial({ color, transparent: true, opacity });
}

function dropLabelCanvas(name, active, r, g, b) {
  const { canvas, ctx } = labelCanvas('drop');
  ctx.fillStyle = active ? `rgba(${r},${g},${b},${0xcc / 255})` : 'rgba(45,45,45,0.92)';
  ctx.beginPath();
  ctx.roundRect(6, 10, 244, 44, 8);
  ctx.fill();
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillStyle = '#fff';
  ctx.font = 'bold 21px monospace';
  ctx.fillText(cutText(name, 14), 128, 20);
  ctx.fillStyle = active ? 'rgba(255,200,150,0.9)' : 'rgba(180,180,180,0.85)';
  ctx.font = '13px monospace';
  ctx.fillText('↑ drop CSV to load', 128, 44);
  return canvas;
}

export function buildGhost(st, active) {
  const THREE = window.THREE;
  const geo = stackGeometry(st);
  const color = new THREE.Color(st.color);
  const add = (o) => addBatchedObject(o, [outlines], st.outlines);

  const cellMat = ghostMaterial(color, active ? 0.09 : 0.04);
  const barMat = ghostMaterial(color, active ? 0.35 : 0.12);
  for (let li = 0; li < st.nLayers; li++) {
    const y = barCentreY(geo, li);
    for (let ri = 0; ri < st.nRows; ri++) {
      for (let pi = 0; pi < st.nPos; pi++) {
        const c = cellCentre(st, geo, li, ri, pi);
        const o = makeBoxLines(0.92 * geo.cw, 0.9 * st.barH, 0.92 * geo.cl, cellMat);
        o.position.set(c.x, y, c.z);
        add(o);
      }
    }
    const bar = makeBoxLines(st.barW, st.barH, st.barL, barMat);
    bar.position.set(st.posX, y, st.posZ);
    add(bar);
  }
  const box = makeBoxLines(st.barW + 0.3, geo.totalH + 0.3, st.barL + 0.3, ghostMaterial(color, active ? 0.28 : 0.10));
  box.position.set(st.posX, st.posY, st.posZ);
  add(box);

  const [r, g, b] = rgb255(color);
  const name = String(st.name);
  const tex = sharedLabelTexture('drop', `${name}|${active ? 1 : 0}|${r},${g},${b}`, () => dropLabelCanvas(name, active, r, g, b));
  const label = new THREE.Sprite(labelMaterial(tex));
  const nw = Math.max(1.6 * st.barW, 8);
  label.position.set(st.posX, st.posY + geo.totalH / 2 + 1.4 * st.barH, st.posZ);
  label.scale.set(nw, 0.22 * nw, 1);
  tagStackLabel(label, st.id);
  addSceneObject(label, [outlines, labelSprites], st.outlines);
}
