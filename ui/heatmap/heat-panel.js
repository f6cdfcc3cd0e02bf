// The 2D heatmap panel of one bar of the active stack: the drawing, its
// statistics, the tooltip and the steps between bars. Layout, labels and
// texts come from layer-grid.js.
import { S } from '../model/workspace.js';
import { display } from '../model/display-settings.js';
import { mapping } from '../model/mapping.js';
import { tColor, scaleFraction } from '../model/color-scale.js';
import { formatFixed, formatShort } from '../model/number-format.js';
import {
  getLayerData, clampBar, gridReadings, nearestBarWithReadings, barStats, columnRow, linePosition, rowLabel, posLabel,
  heatTitle, heatPills, heatLayout, cellOrigin, cellAt, backingScale, darkLabelOn,
  cellFontSize, avgFontSize, avgTrackHeight, HEAT,
} from './layer-grid.js';

// The bar the panel shows or last showed (0 = top bar).
export let heatActiveLayer = 0;

const $ = (id) => document.getElementById(id);
const rgb = (c) => `rgb(${c.map(Math.round).join(',')})`;

export function isHeatmapOpen() {
  return !!$('heatPanel')?.classList.contains('open');
}

// The stack the open panel shows, with the reading list and counts it had
// when the panel opened on it. An open while the panel still shows exactly
// that is a step from bar to bar; anything else opens the panel afresh.
let openedOn = null;

function showsAsOpened(st) {
  return isHeatmapOpen() && openedOn !== null && openedOn.st === st && openedOn.data === st.data
    && openedOn.nLayers === st.nLayers && openedOn.nRows === st.nRows && openedOn.nPos === st.nPos;
}

export function openHeatmap(li) {
  const st = S();
  if (!st || st.nLayers < 1) return;
  const bar = clampBar(li, st.nLayers);
  if (showsAsOpened(st)) {
    // A step onto a bar without readings draws nothing and the panel keeps
    // the bar it shows, so that bar stays the current one: the title, the
    // steps from it and the layer report all name what is on screen.
    if (gridReadings(getLayerData(bar, st)).length > 0) heatActiveLayer = bar;
  } else {
    // Opening, or the stack or its readings changed under the panel: never
    // keep a drawing of something the active stack no longer holds. A bar
    // without readings gives way to the nearest one with them.
    const shown = nearestBarWithReadings(bar, st);
    if (shown === null) {
      closeHeatmap();
      return;
    }
    heatActiveLayer = shown;
    openedOn = { st, data: st.data, nLayers: st.nLayers, nRows: st.nRows, nPos: st.nPos };
  }
  $('heatPanel')?.classList.add('open');
  $('heatBackdrop')?.classList.add('open');
  // The panel's size is known only once it is laid out.
  requestAnimationFrame(renderHeatmap);
}

// After the active stack, or what it holds, changed: an open panel follows
// at once, on the same bar where that bar has readings.
export function followActiveStack() {
  if (isHeatmapOpen()) openHeatmap(heatActiveLayer);
}

export function closeHeatmap() {
  $('heatPanel')?.classList.remove('open');
  $('heatBackdrop')?.classList.remove('open');
  hideTip();
}

function roundRectPath(ctx, x, y, w, h, r) {
  const rr = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.arcTo(x + w, y, x + w, y + h, rr);
  ctx.arcTo(x + w, y + h, x, y + h, rr);
  ctx.arcTo(x, y + h, x, y, rr);
  ctx.arcTo(x, y, x + w, y, rr);
  ctx.closePath();
}

function triangle(ctx, pts, color) {
  ctx.beginPath();
  ctx.moveTo(pts[0], pts[1]);
  ctx.lineTo(pts[2], pts[3]);
  ctx.lineTo(pts[4], pts[5]);
  ctx.closePath();
  ctx.fillStyle = color;
  ctx.fill();
}

function text(ctx, str, x, y, font, color, align = 'center', baseline = 'middle') {
  ctx.font = font;
  ctx.fillStyle = color;
  ctx.textAlign = align;
  ctx.textBaseline = baseline;
  ctx.fillText(str, x, y);
}

function paintCell(ctx, lay, x, y, v, s) {
  const { cellW, cellH } = lay;
  if (v === null) {
    roundRectPath(ctx, x, y, cellW, cellH, HEAT.radius);
    ctx.fillStyle = '#141414';
    ctx.fill();
    return;
  }
  const col = tColor(v, display.minT, display.maxT);
  roundRectPath(ctx, x, y, cellW, cellH, HEAT.radius);
  ctx.fillStyle = rgb(col);
  ctx.fill();
  ctx.save();
  roundRectPath(ctx, x, y, cellW, cellH, HEAT.radius);
  ctx.clip();
  const sheen = ctx.createLinearGradient(0, y, 0, y + 0.45 * cellH);
  sheen.addColorStop(0, 'rgba(255,255,255,0.14)');
  sheen.addColorStop(1, 'rgba(255,255,255,0)');
  ctx.fillStyle = sheen;
  ctx.fillRect(x, y, cellW, cellH);
  ctx.restore();
  if (v === s.max) {
    triangle(ctx, [x + cellW - 12, y, x + cellW, y, x + cellW, y + 12], 'rgba(248,113,113,0.9)');
  } else if (v === s.min) {
    triangle(ctx, [x, y + cellH - 12, x, y + cellH, x + 12, y + cellH], 'rgba(96,165,250,0.9)');
  }
  text(ctx, formatFixed(v, 1), x + cellW / 2, y + cellH / 2, `bold ${cellFontSize(cellH)}px monospace`,
    darkLabelOn(col) ? 'rgba(0,0,0,0.87)' : 'rgba(255,255,255,0.95)');
}

function paintAverage(ctx, lay, y, values) {
  const { cellH, gridW } = lay;
  const avg = values.reduce((a, b) => a + b, 0) / values.length;
  const color = rgb(tColor(avg, display.minT, display.maxT));
  const cx = HEAT.left + gridW + 36;
  text(ctx, formatFixed(avg, 1), cx, y + 0.38 * cellH, `bold ${avgFontSize(cellH)}px monospace`, color);
  const bh = avgTrackHeight(cellH);
  const tx = HEAT.left + gridW + 6;
  const ty = y + cellH - bh - Math.floor(0.1 * cellH);
  roundRectPath(ctx, tx, ty, 60, bh, 2);
  ctx.fillStyle = '#1c1c1c';
  ctx.fill();
  ctx.save();
  ctx.globalAlpha = 0.85;
  roundRectPath(ctx, tx, ty, Math.max(2, 60 * scaleFraction(avg)), bh, 2);
  ctx.fillStyle = color;
  ctx.fill();
  ctx.restore();
}

function paintScale(ctx, lay, mean) {
  const { gridW, gridH } = lay;
  const { minT, maxT } = display;
  const x0 = HEAT.left;
  const y0 = HEAT.top + gridH + 6;
  for (let x = 0; x < gridW; x++) {
    ctx.fillStyle = rgb(tColor(minT + (maxT - minT) * x / (gridW - 1), minT, maxT));
    ctx.fillRect(x0 + x, y0, 1, 8);
  }
  const m = x0 + gridW * scaleFraction(mean);
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(m - 1, y0 - 2, 2, 12);
  text(ctx, 'x\u0304', m, y0 - 2, '7px monospace', '#888', 'center', 'bottom');
  ctx.strokeStyle = 'rgba(255,255,255,0.08)';
  ctx.lineWidth = 1;
  ctx.strokeRect(x0, y0, gridW, 8);
  text(ctx, formatShort(minT) + '%', x0, y0 + 11, '8px monospace', '#555', 'left', 'top');
  text(ctx, formatShort(maxT) + '%', x0 + gridW, y0 + 11, '8px monospace', '#555', 'right', 'top');
}

// One drawing of a bar: what was drawn and where, for the tooltip.
function paint(canvas, wrap, st, li, grid, s) {
  const R = st.nRows, P = st.nPos;
  const lay = heatLayout(wrap.clientWidth - 40, wrap.clientHeight - 32, R, P);
  const k = backingScale(window.devicePixelRatio);
  canvas.width = Math.round(lay.width * k);
  canvas.height = Math.round(lay.height * k);
  canvas.style.width = lay.width + 'px';
  canvas.style.height = lay.height + 'px';
  const ctx = canvas.getContext('2d');
  const cols = Array.from({ length: R }, (_, c) => columnRow(c, R, mapping.mapRowDir));
  const lines = Array.from({ length: P }, (_, j) => linePosition(j, P, mapping.mapPosDir));
  const view = { st, li, grid, stats: s, lay, cols, lines };
  if (!ctx) return view;
  ctx.setTransform(k, 0, 0, k, 0, 0);
  ctx.imageSmoothingEnabled = false;

  ctx.fillStyle = '#0b0b0b';
  ctx.fillRect(0, 0, lay.width, lay.height);
  cols.forEach((ri, c) => {
    const { x } = cellOrigin(lay, c, 0);
    text(ctx, rowLabel(ri), x + lay.cellW / 2, 14, 'bold 9px monospace', c === 0 ? '#ff9955' : '#555');
  });
  text(ctx, 'AVG', HEAT.left + lay.gridW + 36, 14, 'bold 8px monospace', '#444');
  ctx.fillStyle = 'rgba(255,255,255,0.018)';
  for (let j = 1; j < P; j += 2) ctx.fillRect(HEAT.left, cellOrigin(lay, 0, j).y, lay.gridW, lay.cellH);
  lines.forEach((p, j) => {
    cols.forEach((ri, c) => {
      const { x, y } = cellOrigin(lay, c, j);
      paintCell(ctx, lay, x, y, grid[ri][p], s);
    });
  });
  lines.forEach((p, j) => {
    const { y } = cellOrigin(lay, 0, j);
    text(ctx, posLabel(p), 27, y + lay.cellH / 2, 'bold 11px monospace', j === 0 ? '#ff9955' : '#606060', 'right');
  });
  lines.forEach((p, j) => {
    const values = cols.map((ri) => grid[ri][p]).filter((v) => v !== null);
    if (values.length > 0) paintAverage(ctx, lay, cellOrigin(lay, 0, j).y, values);
  });
  paintScale(ctx, lay, s.mean);
  return view;
}

export function renderHeatmap() {
  const st = S();
  if (!st || st.nLayers < 1) return;
  // The remembered bar may lie past the last bar of a stack switched to since.
  heatActiveLayer = clampBar(heatActiveLayer, st.nLayers);
  const li = heatActiveLayer;
  const grid = getLayerData(li, st);
  const values = gridReadings(grid);
  // A bar without readings keeps whatever the panel showed before.
  if (values.length === 0) return;
  const s = barStats(values);

  const title = $('heatPanelTitle');
  if (title) title.textContent = heatTitle(li, st.nLayers);
  $('heatPanelStats')?.replaceChildren(...heatPills(s).map(pill));

  const canvas = $('heatCanvas');
  const wrap = $('heatCanvasWrap');
  if (canvas && wrap) {
    const view = paint(canvas, wrap, st, li, grid, s);
    canvas.onmousemove = (e) => showTip(canvas, view, e);
    canvas.onmouseleave = hideTip;
  }
  setStep($('hpPrev'), li <= 0);
  setStep($('hpNext'), li >= st.nLayers - 1);
}

function pill({ label, value, color }) {
  const p = document.createElement('span');
  p.className = 'hstat';
  const l = document.createElement('span');
  l.className = 'hstat-lbl';
  l.textContent = label;
  const v = document.createElement('span');
  v.className = 'hstat-val';
  v.style.color = color;
  v.textContent = value;
  p.append(l, v);
  return p;
}

function setStep(btn, off) {
  if (!btn) return;
  btn.disabled = off;
  btn.style.opacity = off ? '0.3' : '1';
}

function span(className, str) {
  const e = document.createElement('span');
  if (className) e.className = className;
  e.textContent = str;
  return e;
}

// The tooltip's lines for the reading v of column c and line j; the tooltip
// keeps white space as written (two blanks before the scale share).
function tipContent(view, c, j, v) {
  const { li, stats, cols, lines } = view;
  const swatch = span('ht-swatch', '');
  swatch.style.background = rgb(tColor(v, display.minT, display.maxT));
  const head = document.createElement('b');
  head.textContent = `L${li + 1} · ${rowLabel(cols[c])} · ${posLabel(lines[j])}`;
  const parts = [swatch, head];
  if (v === stats.max) parts.push(document.createTextNode(' '), span('ht-max', '▲ MAX'));
  if (v === stats.min) parts.push(document.createTextNode(' '), span('ht-min', '▼ MIN'));
  parts.push(
    document.createElement('br'),
    span('ht-val', formatFixed(v, 2) + '%'),
    document.createTextNode('  '),
    span('ht-scale', formatFixed(scaleFraction(v) * 100, 0) + '% of scale'),
  );
  return parts;
}

function showTip(canvas, view, e) {
  const tip = $('heatTip');
  if (!tip) return;
  const r = canvas.getBoundingClientRect();
  const hit = cellAt(view.lay, view.cols.length, view.lines.length, e.clientX - r.left, e.clientY - r.top);
  const v = hit ? view.grid[view.cols[hit.c]][view.lines[hit.j]] : null;
  if (v === null) {
    hideTip();
    return;
  }
  tip.replaceChildren(...tipContent(view, hit.c, hit.j, v));
  tip.style.left = e.clientX + 14 + 'px';
  tip.style.top = e.clientY - 50 + 'px';
  tip.style.display = 'block';
}

function hideTip() {
  const tip = $('heatTip');
  if (tip) tip.style.display = 'none';
}

export function stepHeatmap(delta) {
  const next = heatActiveLayer + delta;
  if (next < 0 || next > S().nLayers - 1) return;
  openHeatmap(next);
}

export function initHeatmapPanel() {
  heatActiveLayer = 0;
  $('heatClose')?.addEventListener('click', closeHeatmap);
  $('heatBackTo3d')?.addEventListener('click', closeHeatmap);
  $('heatBackdrop')?.addEventListener('click', closeHeatmap);
  $('hpPrev')?.addEventListener('click', () => stepHeatmap(-1));
  $('hpNext')?.addEventListener('click', () => stepHeatmap(1));
  window.addEventListener('resize', () => {
    if (isHeatmapOpen()) renderHeatmap();
  });
  Object.defineProperty(window, 'heatActiveLayer', { get: () => heatActiveLayer, configurable: true, enumerable: true });
  Object.assign(window, { openHeatmap, closeHeatmap, renderHeatmap, getLayerData });
}
