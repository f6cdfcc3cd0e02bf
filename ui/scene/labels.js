// Layer tags, name labels, outlines, dividers, gap planes, MIN/MAX markers
// and analysis flag outlines of the stacks with readings.
//
// The stage functions below are called by the scene build in its order; each
// receives the stack build record `sb` ({ st, active, geo, posDir, grid, bars },
// see makeStackBuild in cells.js) and adds its objects, tagged. Sprites join
// the scene through addSceneObject; outlines, flag outlines and planes are
// batched records (batches.js). The placement rules at the top are plain
// functions of the stack geometry.
import { getMappedIndex } from '../model/mapping.js';
import {
  _instanceMeta, outlines, labelSprites, annObjs, gapPlanes, layerLabelSprites,
  addSceneObject, tagLayerTag, tagStackLabel, tagNameSprite, tagLayerOutline, tagGapPlane,
  tagBoundingBox, tagSmartFlag, tagLayerAnn,
} from './registries.js';
import { barCentreY, valueText } from './cells.js';
import { cutText } from '../model/text-cut.js';
import { labelCanvas, labelMaterial, labelTexture, sharedLabelTexture, rgb255 } from './label-textures.js';
import { makeBoxLines, makePlane, addBatchedObject } from './batches.js';
import { sceneHooks } from './scene-hooks.js';

export { installRoundRectFallback } from './label-textures.js';
export { buildOvenFloor } from './floor.js';

// Pill colours of a layer tag, channels 0..1.
export const TAG_HIDDEN = [0.55, 0.18, 0.08];
export const TAG_IDLE = [0.38, 0.38, 0.38];
export const MIN_COLOR = '#60a5fa';
export const MAX_COLOR = '#f87171';
export const FLAG_COLORS = { oob: 0xf97316, outlier: 0xa855f7 };

// ---------------------------------------------------------------------------
// Placement.

// A layer tag stands 1.5 in front of the stack's front face at its bar's height.
export function layerTagPlace(st, geo, li) {
  return { x: st.posX, y: barCentreY(geo, li), z: st.posZ + st.barL / 2 + 1.5, w: 2.4, h: 1.15 * st.barH };
}

// Height of the name label above the stack's centre.
export function nameLabelY(st, totalH) {
  return st.posY + totalH / 2 + 1.4 * st.barH;
}

export function nameLabelPlace(st, geo) {
  const w = Math.max(1.6 * st.barW, 8);
  return { x: st.posX, y: nameLabelY(st, geo.totalH), z: st.posZ, w, h: 0.2 * w };
}

// Dim red for a bar hidden at build, else the stack's colour on the active
// stack, else grey; `stackRgb` channels 0..1.
export function tagColor(hidden, active, stackRgb) {
  if (hidden) return TAG_HIDDEN;
  return active ? stackRgb : TAG_IDLE;
}

// Height of a divider or gap plane of bar li: the divider 0.02 below the
// bar's bottom face, the gap plane in the middle of the gap below the bar.
export function dividerY(st, geo, li) {
  return barCentreY(geo, li) - st.barH / 2 - 0.02;
}

export function gapPlaneY(st, geo, li) {
  return barCentreY(geo, li) - st.barH / 2 - st.barGap / 2;
}

// The cells of one bar (rows from the front, positions in display order)
// that MIN and MAX mark: the first cell holding the smallest and the first
// holding the largest reading; null when the bar has fewer than two cells or
// all its readings are equal.
export function minMaxCells(cells) {
  if (cells.length < 2) return null;
  let lo = cells[0], hi = cells[0];
  for (const c of cells) {
    if (c.v < lo.v) lo = c;
    if (c.v > hi.v) hi = c;
  }
  if (lo.v === hi.v) return null;
  return { min: lo, max: hi };
}

// The MIN and MAX cells of every bar of `st` not hidden at build; `bars[li]`
// holds bar li's cells in build order.
export function markedCells(st, bars) {
  const out = [];
  for (let li = 0; li < bars.length; li++) {
    if (st.visibleLayers.has(li) || !bars[li]) continue;
    const mm = minMaxCells(bars[li]);
    if (mm) out.push({ li, ...mm });
  }
  return out;
}

// A flag's text: the extreme with one decimal and a percent sign.
export function flagValueText(v) {
  return valueText(v) + '%';
}

// Whether bar li of a stack holds a reading: one of its cells' indices lies
// inside the reading list.
export function barHasReading(st, li) {
  const len = st.data.length;
  for (let ri = 0; ri < st.nRows; ri++) {
    for (let pi = 0; pi < st.nPos; pi++) if (getMappedIndex(st, li, ri, pi) < len) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Materials of one stack build, made on first use.
function lineMaterial(color, opacity, depthWrite = true) {
  return new window.THREE.LineBasicMaterial({ color, transparent: true, opacity, depthWrite });
}

function planeMaterial(color, opacity, depthWrite = true) {
  const THREE = window.THREE;
  return new THREE.MeshBasicMaterial({ color, transparent: true, opacity, depthWrite, side: THREE.DoubleSide });
}

function sbMaterial(sb, key, make) {
  if (!sb.materials) sb.materials = {};
  if (!sb.materials[key]) sb.materials[key] = make();
  return sb.materials[key];
}

function stackColor(sb) {
  if (!sb.color) sb.color = new window.THREE.Color(sb.st.color);
  return sb.color;
}

// ---------------------------------------------------------------------------
// Stage 7.1: a tag for every bar that has at least one reading. Each tag has
// its own material: the visibility pass dims it alone.
export function addLayerTags(sb) {
  const { st, active, geo } = sb;
  const c = stackColor(sb);
  for (let li = 0; li < st.nLayers; li++) {
    if (!barHasReading(st, li)) continue;
    const [r, g, b] = tagColor(st.visibleLayers.has(li), active, [c.r, c.g, c.b]);
    const p = layerTagPlace(st, geo, li);
    const sp = new window.THREE.Sprite(labelMaterial(labelTexture('L' + (li + 1), { r, g, b }, true)));
    sp.position.set(p.x, p.y, p.z);
    sp.scale.set(p.w, p.h, 1);
    tagLayerTag(sp, li, st.id);
    addSceneObject(sp, [layerLabelSprites], st.outlines);
  }
}

// After each placed cell: its outline while the smart analysis flags it,
// hidden bars included.
export function addSmartFlagOutline(sb, cell) {
  const { st, geo } = sb;
  const flag = sceneHooks.cellFlag(st.id, cell.li, cell.ri, cell.pi);
  if (!flag) return;
  const color = flag === 'oob' ? FLAG_COLORS.oob : FLAG_COLORS.outlier;
  const m = sbMaterial(sb, 'flag' + color, () => lineMaterial(color, 0.95));
  const o = makeBoxLines(1.08 * geo.cw, 1.12 * geo.ch, 1.08 * geo.cl, m);
  o.position.set(cell.x, cell.y, cell.z);
  tagSmartFlag(o, st.id, cell.li);
  addBatchedObject(o, [outlines], st.outlines);
}

// After each bar li that has a reading (the build checks the conditions).
export function addLayerOutline(sb, li) {
  const { st, active, geo } = sb;
  const m = sbMaterial(sb, 'outline', () => lineMaterial(active ? stackColor(sb) : 0x333333, active ? 0.6 : 0.3));
  const o = makeBoxLines(st.barW, st.barH, st.barL, m);
  o.position.set(st.posX, barCentreY(geo, li), st.posZ);
  tagLayerOutline(o, li, st.id);
  addBatchedObject(o, [outlines], st.outlines);
}

export function addDivider(sb, li) {
  const { st, geo } = sb;
  const m = sbMaterial(sb, 'divider', () => planeMaterial(0x000000, 0.45, false));
  const o = makePlane(st.barW + 0.1, st.barL + 0.1, m);
  o.position.set(st.posX, dividerY(st, geo, li), st.posZ);
  tagGapPlane(o, li, st.id);
  addBatchedObject(o, [gapPlanes], st.gaps);
}

export function addGapPlane(sb, li) {
  const { st, geo } = sb;
  const m = sbMaterial(sb, 'gap', () => planeMaterial(stackColor(sb), 0.03));
  const o = makePlane(st.barW + 1, st.barL + 1, m);
  o.position.set(st.posX, gapPlaneY(st, geo, li), st.posZ);
  tagGapPlane(o, li, st.id);
  addBatchedObject(o, [gapPlanes], st.gaps);
}

// ---------------------------------------------------------------------------
// Stage 7.3: name label, bounding box, MIN/MAX markers.
function nameCanvas(name, active, r, g, b) {
  const { canvas, ctx } = labelCanvas('name');
  ctx.fillStyle = active ? `rgba(${r},${g},${b},${0xee / 255})` : 'rgba(30,30,30,0.92)';
  ctx.beginPath();
  ctx.roundRect(4, 6, 248, 36, 6);
  ctx.fill();
  ctx.fillStyle = active ? '#fff' : '#ccc';
  ctx.font = 'bold 23px monospace';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(cutText(name, 18), 128, 24);
  return canvas;
}

export function addNameLabel(sb) {
  const { st, active, geo } = sb;
  const [r, g, b] = rgb255(stackColor(sb));
  const name = String(st.name);
  const tex = sharedLabelTexture('name', `${name}|${active ? 1 : 0}|${r},${g},${b}`, () => nameCanvas(name, active, r, g, b));
  const sp = new window.THREE.Sprite(labelMaterial(tex));
  const p = nameLabelPlace(st, geo);
  sp.position.set(p.x, p.y, p.z);
  sp.scale.set(p.w, p.h, 1);
  tagStackLabel(sp, st.id);
  tagNameSprite(sp);
  addSceneObject(sp, [outlines, labelSprites], st.outlines);
}

export function addBoundingBox(sb) {
  const { st, active, geo } = sb;
  const o = makeBoxLines(st.barW + 0.4, geo.totalH + 0.4, st.barL + 0.4, lineMaterial(stackColor(sb), active ? 0.28 : 0.10));
  o.position.set(st.posX, st.posY, st.posZ);
  tagBoundingBox(o, st.id, geo.totalH);
  addBatchedObject(o, [outlines], st.outlines);
}

function flagCanvas(label, value, r, g, b) {
  const { canvas, ctx } = labelCanvas('flag');
  ctx.fillStyle = 'rgba(6,6,10,0.92)';
  ctx.strokeStyle = `rgb(${r},${g},${b})`;
  ctx.lineWidth = 3.5;
  ctx.beginPath();
  ctx.roundRect(4, 8, 202, 56, 9);
  ctx.fill();
  ctx.stroke();
  ctx.textBaseline = 'middle';
  ctx.fillStyle = `rgb(${r},${g},${b})`;
  ctx.font = 'bold 24px "Courier New", monospace';
  ctx.textAlign = 'left';
  ctx.fillText(label, 16, 36);
  ctx.fillStyle = 'rgba(248,250,252,0.95)';
  ctx.font = 'bold 26px "Courier New", monospace';
  ctx.textAlign = 'right';
  ctx.fillText(value, 196, 36);
  return canvas;
}

// The MIN/MAX flag sprite; flags of equal label, value and colour share one canvas.
export function makeAnnFlag(label, value, color) {
  const [r, g, b] = rgb255(new window.THREE.Color(color));
  const tex = sharedLabelTexture('flag', `${label}|${value}|${r},${g},${b}`, () => flagCanvas(label, value, r, g, b));
  return new window.THREE.Sprite(labelMaterial(tex));
}

function addMarker(sb, cell, label, color) {
  const { st, geo } = sb;
  const rec = _instanceMeta[cell.instIdx];
  const m = sbMaterial(sb, 'ann' + label, () => lineMaterial(color, 1, false));
  const box = makeBoxLines(1.14 * geo.cw, 1.18 * geo.ch, 1.14 * geo.cl, m);
  box.position.set(cell.x, cell.y, cell.z);
  tagLayerAnn(box, rec, 0);
  addBatchedObject(box, [annObjs], st.anns);

  const lift = 0.72 * geo.ch;
  const flag = makeAnnFlag(label, flagValueText(cell.v), color);
  flag.position.set(cell.x, cell.y + lift, cell.z);
  flag.scale.set(2.6 * geo.cw, 0.82 * geo.ch, 1);
  tagLayerAnn(flag, rec, lift);
  addSceneObject(flag, [annObjs], st.anns);
}

// For every bar not hidden at build, from the cells the build placed
// (`sb.bars[li]`, in build order).
export function addMinMaxMarkers(sb) {
  for (const { min, max } of markedCells(sb.st, sb.bars || [])) {
    addMarker(sb, min, 'MIN', MIN_COLOR);
    addMarker(sb, max, 'MAX', MAX_COLOR);
  }
}
