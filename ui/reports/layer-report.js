// The layer moisture report: a cover with the stack's details, then one A4
// landscape page per bar with its grid of readings. Saved directly, through
// the host's save dialog or as a download.
import { S } from '../model/workspace.js';
import { display } from '../model/display-settings.js';
import { mapping } from '../model/mapping.js';
import { formatFixed, formatShort } from '../model/number-format.js';
import { firstChars } from '../model/text-cut.js';
import { getLayerData, clampBar, gridReadings, barStats, columnRow, linePosition, rowLabel } from '../heatmap/layer-grid.js';
import { heatActiveLayer } from '../heatmap/heat-panel.js';
import { positionName } from '../analysis/score.js';
import { showAppToast } from '../workspace/toast.js';
import { isDesktopMode, saveThroughHost, errorText } from '../projects/host-bridge.js';
import { exportToast, savedFileToast } from '../projects/save-feedback.js';
import {
  pdfColor as C, PDF_ACCENT, PDF_BRAND_NAME, PDF_BRAND_SUB, _pdfCellColor, _pdfFooter, britishLongDate,
  isPdfPrintMode, setPdfPrintMode,
} from './pdf-look.js';
import { newPdfDoc, pdfFont, pdfText, pdfSplit, pdfWidth, pdfFitSize, splashLogo, placeLogo } from './pdf-text.js';
import { showPdfPicker, pdfBytes } from './report-save.js';

const PAGE_W = 297;
const PAGE_H = 210;
const MARGIN = 14;
const FOOTER_TOP = PAGE_H - 8;
const PT = 25.4 / 72; // millimetres per point
const COURIER_ADVANCE = 0.6; // em
const COURIER_CAP = 0.57; // em

const isReading = (v) => typeof v === 'number' && Number.isFinite(v);
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

// The colour scale as 80 overlapping slices, dry at the left.
function drawScale(doc, x, y, w, h) {
  const mn = display.minT;
  const mx = display.maxT;
  for (let s = 0; s < 80; s++) {
    doc.setFillColor(..._pdfCellColor(mn + ((mx - mn) * s) / 79, mn, mx));
    doc.rect(x + (s / 80) * w, y, w / 80 + 0.3, h, 'F');
  }
}

function scaleCaptions(doc, x, y, w, size) {
  pdfFont(doc, 'helvetica', 'normal', size);
  doc.setTextColor(...C._pdfText3());
  doc.text(`${formatShort(display.minT)}%`, x, y);
  doc.text(`${formatShort(display.maxT)}%`, x + w, y, { align: 'right' });
  const caption = isPdfPrintMode() ? 'Moisture Content Scale (white=dry, black=wet)' : 'Moisture Content Scale';
  doc.text(caption, x + w / 2, y, { align: 'center' });
}

function fillPage(doc, pageW, pageH) {
  doc.setFillColor(...C._pdfBg());
  doc.rect(0, 0, pageW, pageH, 'F');
}

const NOTES_LINE = 7 * 1.15 * PT; // 7 pt at the library's standard line spacing

// Lines of the cover's notes (wrapped to `width`), or none.
function notesLines(doc, st, width) {
  const text = String(st.notes ?? '').trim();
  if (text === '') return [];
  pdfFont(doc, 'helvetica', 'normal', 7);
  return pdfSplit(doc, text, width);
}

// How many notes lines fit between `firstBaseline` and the footer band.
function linesThatFit(firstBaseline, bottom) {
  return Math.max(0, Math.floor((bottom - firstBaseline) / NOTES_LINE) + 1);
}

// The cover on the current page; returns the notes lines that did not fit
// above the footer band (they continue on pages of their own).
export function _pdfCoverPage(doc, st, pageW, pageH, allLayers, layerNum) {
  fillPage(doc, pageW, pageH);
  doc.setFillColor(...PDF_ACCENT);
  doc.rect(0, 0, pageW, 3, 'F');
  placeLogo(doc, splashLogo(), (pageW - 36) / 2, 6, 36, 36);
  const cx = pageW / 2;
  pdfFont(doc, 'helvetica', 'bold', 22);
  doc.setTextColor(...PDF_ACCENT);
  pdfText(doc, PDF_BRAND_NAME, cx, 52, { align: 'center' });
  pdfFont(doc, 'helvetica', 'normal', 9);
  doc.setTextColor(...C._pdfText2());
  pdfText(doc, PDF_BRAND_SUB, cx, 58, { align: 'center' });
  pdfFont(doc, 'helvetica', 'bold', 14);
  doc.setTextColor(...C._pdfText());
  pdfText(doc, allLayers ? 'Moisture Report — All Layers' : `Moisture Report — Layer ${layerNum}`, cx, 70, { align: 'center' });
  doc.setDrawColor(...PDF_ACCENT);
  doc.setLineWidth(0.4);
  doc.line(pageW * 0.2, 75, pageW * 0.8, 75);

  const bx = pageW * 0.2;
  const bw = pageW * 0.6;
  const data = Array.isArray(st.data) ? st.data : [];
  const values = data.filter(isReading);
  const details = [
    ['Kiln / Stack', st.name],
    ['Layers', String(allLayers ? st.nLayers : layerNum)],
    ['Rows × Positions', `${st.nRows} × ${st.nPos}`],
    ['Readings', String(values.length)],
    ['Date Generated', britishLongDate()],
  ];
  details.forEach(([label, value], i) => {
    const y = 83 + i * 10;
    pdfFont(doc, 'helvetica', 'normal', 8.5);
    doc.setTextColor(...C._pdfText3());
    pdfText(doc, label, bx, y);
    const room = bw - pdfWidth(doc, label) - 4;
    pdfFont(doc, 'helvetica', 'bold', 8.5);
    doc.setTextColor(...C._pdfText());
    pdfText(doc, pdfFitSize(doc, value, room, 6), bx + bw, y, { align: 'right' });
    doc.setDrawColor(...C._pdfBg3());
    doc.setLineWidth(0.2);
    doc.line(bx, y + 2, bx + bw, y + 2);
  });

  const hasStats = values.length > 0;
  if (hasStats) {
    const s = barStats(values);
    pdfFont(doc, 'helvetica', 'bold', 7.5);
    doc.setTextColor(...PDF_ACCENT);
    doc.text('OVERALL STATISTICS', bx + bw / 2, 137, { align: 'center' });
    const cols = [
      ['Min', formatFixed(s.min, 1) + '%'], ['Max', formatFixed(s.max, 1) + '%'],
      ['Mean', formatFixed(s.mean, 1) + '%'], ['Std Dev', formatFixed(s.std, 2) + '%'],
    ];
    cols.forEach(([label, value], i) => {
      const x = bx + (bw / 4) * (i + 0.5);
      pdfFont(doc, 'helvetica', 'bold', 14);
      doc.setTextColor(...C._pdfText());
      doc.text(value, x, 152, { align: 'center' });
      pdfFont(doc, 'helvetica', 'normal', 6.5);
      doc.setTextColor(...C._pdfText3());
      doc.text(label, x, 158, { align: 'center' });
    });
    const sw = bw * 0.8;
    const sx = bx + (bw - sw) / 2;
    drawScale(doc, sx, 172, sw, 5);
    scaleCaptions(doc, sx, 181, sw, 6.5);
  }

  const lines = notesLines(doc, st, bw);
  if (lines.length === 0) return [];
  const headY = hasStats ? 193 : 139;
  pdfFont(doc, 'helvetica', 'bold', 7);
  doc.setTextColor(...C._pdfAccent());
  doc.text('NOTES', bx, headY);
  const fit = linesThatFit(headY + 5, FOOTER_TOP - 1);
  pdfFont(doc, 'helvetica', 'normal', 7);
  doc.setTextColor(...C._pdfText2());
  lines.slice(0, fit).forEach((line, i) => pdfText(doc, line, bx, headY + 5 + i * NOTES_LINE));
  return lines.slice(fit);
}

// Pages for notes too long for the cover, so a report never cuts them.
function notesPages(doc, st, lines, pageW, pageH) {
  const bx = pageW * 0.2;
  const perPage = linesThatFit(30, FOOTER_TOP - 2);
  const pages = [];
  for (let i = 0; i < lines.length; i += perPage) pages.push(lines.slice(i, i + perPage));
  return pages.map((chunk) => () => {
    doc.addPage();
    fillPage(doc, pageW, pageH);
    doc.setFillColor(...PDF_ACCENT);
    doc.rect(0, 0, pageW, 3, 'F');
    pdfFont(doc, 'helvetica', 'bold', 7);
    doc.setTextColor(...C._pdfAccent());
    pdfText(doc, `NOTES (continued) — ${st.name}`, bx, 20);
    pdfFont(doc, 'helvetica', 'normal', 7);
    doc.setTextColor(...C._pdfText2());
    chunk.forEach((line, i) => pdfText(doc, line, bx, 30 + i * NOTES_LINE));
  });
}

// Cell size of a bar's grid. Width and the 0.7 ratio as drawn for a small
// grid; many positions shrink the height so the grid, the scale and its
// captions stay above the footer band.
export function gridCellSize(pageW, nRows, nPos) {
  const w = Math.min((pageW - 46) / nRows, 22);
  const h = Math.min(0.7 * w, 14, 141 / nPos);
  return { w, h };
}

// Size (pt) of the values in cells of w by h mm holding up to `chars` characters:
// 5.5 pt, smaller when that would not fit, none below 3 pt.
export function cellFontSize(w, h, chars) {
  const byWidth = (w - 0.8) / (chars * COURIER_ADVANCE * PT);
  const byHeight = (h - 0.8) / (COURIER_CAP * PT * 1.6);
  const size = Math.min(5.5, byWidth, byHeight);
  return size >= 3 ? size : 0;
}

// A number as a short PDF operand: at most `d` decimals, no trailing zeros.
const num = (v, d) => {
  const t = v.toFixed(d);
  return t.indexOf('.') < 0 ? t : t.replace(/\.?0+$/, '');
};
const colorOp = ([r, g, b]) => (r === g && g === b
  ? `${num(r / 255, 3)} g`
  : `${num(r / 255, 3)} ${num(g / 255, 3)} ${num(b / 255, 3)} rg`);

// The cells of one grid: filled rectangles of `cw` by `chh`, then their values
// in courier bold of `size` points, centred, dark on light fills and light on
// dark. A bar page holds up to thousands of cells, so their operators are
// written in one piece, rectangles grouped by colour and each line of values
// stepped along with relative moves: one library call per shape made a
// 51-page report take several seconds and most of its size.
export function paintCells(doc, cells, cw, chh, size, dy) {
  const k = doc.internal.scaleFactor;
  const pageH = doc.internal.pageSize.getHeight();
  const out = [];
  const byColor = new Map();
  for (const cell of cells) {
    const op = colorOp(cell.fill);
    let list = byColor.get(op);
    if (!list) byColor.set(op, (list = []));
    list.push(`${num(cell.x * k, 2)} ${num((pageH - cell.y - chh) * k, 2)} ${num(cw * k, 2)} ${num(chh * k, 2)} re`);
  }
  for (const [op, rects] of byColor) out.push(op, rects.join('\n'), 'f');

  if (size > 0) {
    doc.setFont('courier', 'bold');
    out.push('BT', `/${doc.internal.getFont().id} ${num(size, 2)} Tf`);
    const advance = size * COURIER_ADVANCE * PT;
    let ink = '';
    let lineY = null;
    let px = 0;
    for (const cell of cells) {
      if (cell.text === null) continue;
      const [r, g, b] = cell.fill;
      const color = (0.299 * r + 0.587 * g + 0.114 * b) / 255 > 0.5 ? '0.078 g' : '0.922 g';
      if (color !== ink) {
        out.push(color);
        ink = color;
      }
      const x = (cell.x + cw / 2 - (cell.text.length * advance) / 2) * k;
      const y = (pageH - (cell.y + chh / 2 + dy)) * k;
      // Each move is relative to where the last one ended, as written.
      if (y !== lineY) {
        const at = num(x, 2);
        out.push(`1 0 0 1 ${at} ${num(y, 2)} Tm(${cell.text})Tj`);
        lineY = y;
        px = Number(at);
      } else {
        const step = num(x - px, 2);
        out.push(`${step} 0 Td(${cell.text})Tj`);
        px += Number(step);
      }
    }
    out.push('ET');
  }
  doc.internal.write(out.join('\n'));
}

export function _pdfLayerPage(doc, st, li, pageW, pageH) {
  doc.addPage();
  fillPage(doc, pageW, pageH);
  doc.setFillColor(...C._pdfBg2());
  doc.rect(0, 0, pageW, 16, 'F');
  doc.setFillColor(...C._pdfAccent());
  doc.rect(0, 0, 3, 16, 'F');
  placeLogo(doc, splashLogo(), 14, 1, 14, 14);
  const n = li + 1;
  pdfFont(doc, 'helvetica', 'bold', 8);
  doc.setTextColor(...PDF_ACCENT);
  pdfText(doc, PDF_BRAND_NAME, 30, 10);
  const brandEnd = 30 + pdfWidth(doc, PDF_BRAND_NAME);
  pdfFont(doc, 'helvetica', 'normal', 8);
  doc.setTextColor(...C._pdfText2());
  const barText = `Layer ${n} of ${st.nLayers}`;
  pdfText(doc, barText, pageW - MARGIN, 10, { align: 'right' });
  // The stack, centred, keeps clear of the brand and of the bar number.
  const half = Math.min(pageW / 2 - brandEnd, pageW - MARGIN - pdfWidth(doc, barText) - pageW / 2) - 4;
  pdfText(doc, pdfFitSize(doc, `Stack: ${st.name}`, 2 * half, 5.5), pageW / 2, 10, { align: 'center' });
  pdfFont(doc, 'helvetica', 'bold', 12);
  doc.setTextColor(...PDF_ACCENT);
  doc.text(`Layer ${n}`, MARGIN, 24);

  const grid = getLayerData(li, st);
  const values = gridReadings(grid);
  if (values.length > 0) {
    const s = barStats(values);
    pdfFont(doc, 'helvetica', 'normal', 7);
    doc.setTextColor(...C._pdfText3());
    doc.text(`Min ${formatFixed(s.min, 1)}%   Max ${formatFixed(s.max, 1)}%   Mean ${formatFixed(s.mean, 1)}%   `
      + `Std Dev ${formatFixed(s.std, 2)}%   n=${values.length}`, MARGIN, 30);
  }

  const R = st.nRows;
  const P = st.nPos;
  const top = 38;
  const left = 28;
  const cellsTop = top + 7;
  const { w, h } = gridCellSize(pageW, R, P);
  const rowAt = Array.from({ length: R }, (_, c) => columnRow(c, R, mapping.mapRowDir));
  const posAt = Array.from({ length: P }, (_, j) => linePosition(j, P, mapping.mapPosDir));

  pdfFont(doc, 'courier', 'normal', 6.5);
  doc.setTextColor(...C._pdfText3());
  rowAt.forEach((ri, c) => doc.text(rowLabel(ri), left + c * w + w / 2, top + 4, { align: 'center' }));
  // Labels and values sit 2 and 1.8 below a line's middle, which centres them
  // on full-size cells; on small cells they are centred by their cap height.
  const labelDy = h >= 8 ? 2 : (6 * COURIER_CAP * PT) / 2;
  pdfFont(doc, 'courier', 'normal', 6);
  posAt.forEach((p, j) => doc.text(positionName(p), 24, cellsTop + j * h + h / 2 + labelDy, { align: 'right' }));

  const mn = display.minT;
  const mx = display.maxT;
  const texts = grid.map((row) => row.map((v) => (v === null ? null : formatFixed(v, 1))));
  let widest = 1;
  for (const row of texts) for (const t of row) if (t !== null && t.length > widest) widest = t.length;
  const size = cellFontSize(w, h, widest);
  const dy = h >= 8 ? 1.8 : (size * COURIER_CAP * PT) / 2;
  const empty = C._pdfBg3();
  const cells = [];
  for (let j = 0; j < P; j++) {
    const p = posAt[j];
    for (let c = 0; c < R; c++) {
      const ri = rowAt[c];
      const v = grid[ri][p];
      cells.push({
        x: left + c * w,
        y: cellsTop + j * h,
        fill: v === null ? empty : _pdfCellColor(v, mn, mx),
        text: v === null ? null : texts[ri][p],
      });
    }
  }
  paintCells(doc, cells, w - 0.5, h - 0.5, size, dy);

  const gridBottom = cellsTop + P * h;
  const scaleW = Math.min(0.55 * (pageW - 2 * MARGIN), 110);
  drawScale(doc, MARGIN, gridBottom + 8, scaleW, 4);
  scaleCaptions(doc, MARGIN, gridBottom + 16, scaleW, 6);
}

// The bars an all-bars report prints: those holding at least one reading.
export function barsWithReadings(st) {
  const out = [];
  for (let li = 0; li < st.nLayers; li++) if (gridReadings(getLayerData(li, st)).length > 0) out.push(li);
  return out;
}

// Builds the report of stack `st`: every bar with readings, or bar `li`.
// After every `yieldEvery` ms of drawing it lets the page run (paint, input,
// a frame of the 3D view), so a long report keeps the window responsive
// without paying a frame per page; each page is drawn in the look chosen at
// the start.
export async function buildLayerReport(st, { allLayers, li, yieldEvery = 200 } = {}) {
  const print = isPdfPrintMode();
  const doc = newPdfDoc('landscape');
  const bars = allLayers ? barsWithReadings(st) : [li];
  let last = Date.now();
  const inLook = (fn) => {
    const was = isPdfPrintMode();
    setPdfPrintMode(print);
    try {
      return fn();
    } finally {
      setPdfPrintMode(was);
    }
  };
  const rest = inLook(() => _pdfCoverPage(doc, st, PAGE_W, PAGE_H, allLayers, li + 1));
  const extra = notesPages(doc, st, rest, PAGE_W, PAGE_H);
  const total = 1 + extra.length + bars.length;
  let page = 1;
  inLook(() => _pdfFooter(doc, PAGE_W, PAGE_H, page, total));
  for (const draw of extra) {
    page++;
    inLook(() => {
      draw();
      _pdfFooter(doc, PAGE_W, PAGE_H, page, total);
    });
  }
  for (const bar of bars) {
    page++;
    inLook(() => {
      _pdfLayerPage(doc, st, bar, PAGE_W, PAGE_H);
      _pdfFooter(doc, PAGE_W, PAGE_H, page, total);
    });
    if (yieldEvery > 0 && Date.now() - last > yieldEvery) {
      await sleep(0);
      last = Date.now();
    }
  }
  return doc;
}

export function layerFileName(st, allLayers, li) {
  const name = String(st.name ?? '').replace(/[^A-Za-z0-9]/g, '_');
  return `Tarnwell_${name}_${allLayers ? 'all_layers' : `layer_${li + 1}`}.pdf`;
}

export async function exportLayerPDF(allLayers = false) {
  const st = S();
  if (!st || !Array.isArray(st.data) || st.data.length === 0) {
    showAppToast('No data loaded for this stack.', 'warn');
    return;
  }
  const btn = document.getElementById(allLayers ? 'hpExportAllPDF' : 'hpExportPDF');
  const text = btn ? btn.textContent : '';
  // Whoever shows a result on the button takes over giving it back.
  let handedOver = false;
  const fail = (err) => {
    console.error('PDF export error:', err);
    exportToast(btn, '✗ ' + firstChars(errorText(err), 30), true, text);
    handedOver = true;
  };
  if (btn) {
    btn.textContent = '⏳ Building…';
    btn.disabled = true;
  }
  try {
    await sleep(50);
    // The remembered bar may lie past the stack's last bar since it was shown.
    const li = clampBar(heatActiveLayer, st.nLayers);
    const doc = await buildLayerReport(st, { allLayers, li });
    const name = layerFileName(st, allLayers, li);
    if (isDesktopMode()) {
      let path;
      try {
        path = await saveThroughHost('layerReport', name, (fs, p) => fs.writeFile(p, pdfBytes(doc)));
      } catch (err) {
        fail(err);
        return;
      }
      if (path === null) return;
      exportToast(btn, '✓ Saved', false, text);
      handedOver = true;
      savedFileToast(path);
    } else {
      doc.save(name);
    }
  } catch (err) {
    fail(err);
  } finally {
    if (btn && !handedOver) {
      btn.textContent = text;
      btn.disabled = false;
    }
  }
}

export function wireLayerReportButtons() {
  document.getElementById('hpExportPDF')?.addEventListener('click', (e) => showPdfPicker(e, () => exportLayerPDF(false)));
  document.getElementById('hpExportAllPDF')?.addEventListener('click', (e) => showPdfPicker(e, () => exportLayerPDF(true)));
  window.exportLayerPDF = exportLayerPDF;
}
