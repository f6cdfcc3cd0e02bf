// The analysis report: the last smart analysis as an A4 portrait PDF.
import { stacks, S } from '../model/workspace.js';
import { formatFixed, formatShort } from '../model/number-format.js';
import { posLabel } from '../heatmap/layer-grid.js';
import { _lastAnalysis } from '../analysis/analysis-state.js';
import {
  pdfColor as C, isPdfPrintMode, hexRgb, reportNamePart, PDF_BRAND_NAME, PDF_MAKER, PDF_TAGLINE,
} from './pdf-look.js';
import { newPdfDoc, pdfFont, pdfText, pdfSplit, pdfWidth, pdfFit, pdfFitSize } from './pdf-text.js';
import { showPdfPicker, buildThenSave } from './report-save.js';

const W = 210;
const H = 297;
const M = 14;
const CW = 182;

const ORANGE = [249, 115, 22];
const BLUE = [96, 165, 250];
const PURPLE = [168, 85, 247];
const LIGHT_PURPLE = [200, 180, 230];
const INSIGHT = { warn: ORANGE, good: [74, 222, 128], info: BLUE };
const INSIGHT_TAG = { warn: '[!]', good: '[OK]' };
const TILE = {
  in: { line: [74, 222, 128], print: [232, 248, 235], dark: [5, 22, 5], status: [74, 180, 74], text: 'in band' },
  out: { line: [248, 113, 113], print: [255, 235, 235], dark: [22, 7, 5], status: [200, 80, 80], text: 'out' },
};
const SHADES = {
  summary: { print: [[248, 244, 238], [238, 234, 226]], dark: [[16, 10, 4], [20, 13, 5]] },
  detail: { print: [[248, 244, 238], [238, 234, 226]], dark: [[14, 9, 4], [18, 11, 5]] },
};

const pct1 = (v) => formatFixed(v, 1) + '%';
const isOpen = (limit) => typeof limit !== 'number' || Number.isNaN(limit);

// The band as the report's header writes it; an open side is not a number.
export function bandLabel(tMin, tMax) {
  if (!isOpen(tMin) && !isOpen(tMax)) return `${formatShort(tMin)}% - ${formatShort(tMax)}%`;
  if (!isOpen(tMax)) return `≤ ${formatShort(tMax)}%`;
  if (!isOpen(tMin)) return `≥ ${formatShort(tMin)}%`;
  return 'open (no limits)';
}

// A bar mean inside the band; an open side holds every mean.
export function inBand(v, tMin, tMax) {
  return (isOpen(tMin) || v >= tMin) && (isOpen(tMax) || v <= tMax);
}

// Symbols the report fonts draw as boxes or not at all: the emoji blocks and
// the dingbat-like ranges. What follows them keeps its own text.
export function insightText(ins) {
  const text = String(ins.text ?? '').replace(/[\u{1F300}-\u{1FFFF}\u2600-\u27BF]/gu, '').replace(/^\s+/u, '');
  return `${INSIGHT_TAG[ins.type] || '[i]'}  ${text}`;
}

export function analysisFileName(rec) {
  const at = new Date(rec.generatedAt);
  const day = Number.isNaN(at.getTime()) ? new Date().toISOString().slice(0, 10) : at.toISOString().slice(0, 10);
  return `Tarnwell_Analysis_${reportNamePart(rec.stackName)}_${day}.pdf`;
}

// Everything one report draws, over a running y.
function drawer(doc, rec) {
  const shade = (kind, k) => SHADES[kind][isPdfPrintMode() ? 'print' : 'dark'][k % 2];
  const d = {
    y: 0,
    newPage() {
      doc.addPage();
      doc.setFillColor(...C._pdfWBg());
      doc.rect(0, 0, W, H, 'F');
      doc.setFillColor(...C._pdfWBg2());
      doc.rect(0, 0, W, 10, 'F');
      doc.setFillColor(...C._pdfWAccent());
      doc.rect(0, 0, 2, 10, 'F');
      pdfFont(doc, 'helvetica', 'normal', 6.5);
      doc.setTextColor(...C._pdfWSub());
      const tail = '  |  Smart Analysis Report';
      const name = pdfFit(doc, rec.stackName, CW - pdfWidth(doc, `${PDF_BRAND_NAME}  |  ${tail}`));
      pdfText(doc, `${PDF_BRAND_NAME}  |  ${name}${tail}`, M, 7);
      d.y = 16;
    },
    heading(title, color, gap) {
      doc.setFillColor(...C._pdfWBg6());
      doc.roundedRect(M, d.y, CW, 7, 2, 2, 'F');
      pdfFont(doc, 'helvetica', 'bold', 8);
      doc.setTextColor(...color);
      pdfText(doc, title, M + 4, d.y + 5);
      d.y += gap;
    },
    tableHeader(titles, widths, color) {
      doc.setFillColor(...C._pdfWBg7());
      doc.roundedRect(M, d.y, CW, 6, 1, 1, 'F');
      pdfFont(doc, 'helvetica', 'bold', 6.5);
      doc.setTextColor(...color);
      let x = M + 2;
      titles.forEach((t, i) => {
        doc.text(t, x, d.y + 4.5);
        x += widths[i];
      });
      d.y += 7;
    },
    row(cells, widths, height, fill, color, baseline) {
      doc.setFillColor(...fill);
      doc.rect(M, d.y, CW, height, 'F');
      doc.setTextColor(...color);
      let x = M + 2;
      cells.forEach((t, i) => {
        doc.text(t, x, d.y + baseline);
        x += widths[i];
      });
    },
    shade,
    // Before a section: a new page when y is past `limit`, else a gap.
    breakOr(limit, gap) {
      if (d.y > limit) d.newPage();
      else d.y += gap;
    },
  };
  return d;
}

function firstPage(doc, rec, d) {
  doc.setFillColor(...C._pdfWBg());
  doc.rect(0, 0, W, H, 'F');
  doc.setFillColor(...C._pdfWBg3());
  doc.rect(0, 0, W, 26, 'F');
  doc.setFillColor(...C._pdfWAccent());
  doc.rect(0, 0, 3, 26, 'F');
  pdfFont(doc, 'helvetica', 'bold', 15);
  doc.setTextColor(...C._pdfWText());
  pdfText(doc, PDF_BRAND_NAME, 18, 10);
  pdfFont(doc, 'helvetica', 'normal', 7.5);
  doc.setTextColor(...C._pdfWText2());
  const tagline = `${PDF_TAGLINE.toUpperCase()}  |  ${PDF_MAKER}`;
  pdfText(doc, tagline, 18, 16);
  // The stack name stands right of the tagline, never over it.
  const nameRoom = 196 - (18 + pdfWidth(doc, tagline)) - 4;
  pdfFont(doc, 'helvetica', 'bold', 8.5);
  doc.setTextColor(...C._pdfAccent());
  pdfText(doc, 'SMART ANALYSIS REPORT', 18, 22);
  pdfFont(doc, 'helvetica', 'normal', 7);
  doc.setTextColor(...C._pdfWText2());
  pdfText(doc, new Date(rec.generatedAt).toLocaleString(), 196, 10, { align: 'right' });
  pdfFont(doc, 'helvetica', 'bold', 9);
  doc.setTextColor(...C._pdfWText());
  pdfText(doc, pdfFitSize(doc, rec.stackName, nameRoom, 6), 196, 17, { align: 'right' });
  pdfFont(doc, 'helvetica', 'normal', 7);
  doc.setTextColor(...C._pdfWText2());
  pdfText(doc, `Target band: ${bandLabel(rec.tMin, rec.tMax)}`, 196, 23, { align: 'right' });
  d.y = 31;
}

function scoreBlock(doc, rec, d) {
  const y = d.y;
  const grade = hexRgb(rec.uColor);
  doc.setFillColor(...C._pdfWBg2());
  doc.setDrawColor(...grade);
  doc.setLineWidth(0.7);
  doc.roundedRect(M, y, CW, 36, 3, 3, 'FD');
  doc.setFillColor(...C._pdfWBg3());
  doc.setLineWidth(1.4);
  doc.circle(35, y + 18, 13, 'FD');
  pdfFont(doc, 'helvetica', 'bold', 20);
  doc.setTextColor(...grade);
  pdfText(doc, String(rec.uScore), 35, y + 21, { align: 'center' });
  pdfFont(doc, 'helvetica', 'normal', 6);
  doc.setTextColor(...C._pdfWSub());
  pdfText(doc, '/ 100', 35, y + 27, { align: 'center' });
  pdfFont(doc, 'helvetica', 'bold', 22);
  doc.setTextColor(...grade);
  pdfText(doc, `Grade ${rec.scoreGrade}`, 54, y + 17);
  pdfFont(doc, 'helvetica', 'normal', 10);
  doc.setTextColor(...C._pdfWText3());
  pdfText(doc, rec.uLabel, 54, y + 24);
  const figures = [
    ['IN-BAND', pct1(rec.inBandPct * 100)],
    ['READINGS', `${rec.inBandCount} / ${rec.allCount}`],
    ['CV', rec.cv === null || !Number.isFinite(rec.cv) ? 'n/a' : pct1(rec.cv)],
    ['STD DEV', formatFixed(rec.std, 2)],
    ['OUT-OF-BAND', String(rec.oob.length)],
    ['OUTLIERS', String(rec.outliers.length)],
  ];
  // The values stand 2 mm above the block's lower edge (their labels 2 mm
  // higher too): a value drawn on the edge has the outline running through it.
  figures.forEach(([label, value], i) => {
    const x = 54 + i * (140 / 6);
    pdfFont(doc, 'helvetica', 'bold', 5.5);
    doc.setTextColor(...C._pdfWText2());
    pdfText(doc, label, x, y + 29);
    pdfFont(doc, 'helvetica', 'normal', 8);
    doc.setTextColor(...C._pdfWText6());
    pdfText(doc, value, x, y + 34);
  });
  d.y += 41;
  pdfFont(doc, 'helvetica', 'normal', 6);
  doc.setTextColor(...C._pdfWFooterTx());
  pdfText(doc, 'Score = 60% band adherence + 40% uniformity (CV)   |   A >=85   B >=70   C >=50   D <50', M, d.y);
  d.y += 7;
}

function insights(doc, rec, d) {
  d.heading('INSIGHTS', C._pdfAccent(), 10);
  for (const ins of rec.insights) {
    pdfFont(doc, 'helvetica', 'normal', 7.5);
    const lines = pdfSplit(doc, insightText(ins), 172);
    const h = 5 + 4 * (lines.length - 1) + 3;
    if (d.y + h > 277) d.newPage();
    doc.setFillColor(...(INSIGHT[ins.type] || [150, 150, 150]));
    doc.roundedRect(M, d.y + 0.5, 2.5, h - 1, 1, 1, 'F');
    doc.setFillColor(...C._pdfWBg5());
    doc.roundedRect(16.5, d.y, 196 - 16.5, h, 1, 1, 'F');
    pdfFont(doc, 'helvetica', 'normal', 7.5);
    doc.setTextColor(...C._pdfWText6());
    lines.forEach((line, i) => pdfText(doc, line, 21, d.y + 5 + 4 * i));
    d.y += h + 2;
  }
  d.y += 4;
}

function notesSection(doc, notes, d) {
  const text = String(notes ?? '').trim();
  if (text === '') return;
  d.breakOr(257, 2);
  d.heading('NOTES', C._pdfAccent(), 10);
  pdfFont(doc, 'helvetica', 'normal', 7.5);
  for (const line of pdfSplit(doc, text, 178)) {
    if (d.y > 281) d.newPage();
    pdfFont(doc, 'helvetica', 'normal', 7.5);
    doc.setTextColor(...C._pdfWText4());
    pdfText(doc, line, 16, d.y);
    d.y += 4.5;
  }
  d.y += 4;
}

function layerTiles(doc, rec, d) {
  d.breakOr(237, 2);
  d.heading('PER-LAYER AVERAGES', C._pdfAccent(), 12);
  let group = null;
  rec.layerMeans.forEach((mean, li) => {
    if (mean === null || mean === undefined || !Number.isFinite(mean)) return;
    const g = Math.floor(li / 10);
    if (group !== null && g > group) d.y += 23;
    group = g;
    if (d.y + 20 > 281) d.newPage();
    const x = M + (li % 10) * 17;
    const t = inBand(mean, rec.tMin, rec.tMax) ? TILE.in : TILE.out;
    doc.setFillColor(...(isPdfPrintMode() ? t.print : t.dark));
    doc.setDrawColor(...t.line);
    doc.setLineWidth(0.3);
    doc.roundedRect(x, d.y, 16, 20, 2, 2, 'FD');
    pdfFont(doc, 'helvetica', 'bold', 6);
    doc.setTextColor(...C._pdfWSub());
    doc.text(`L${li + 1}`, x + 8, d.y + 5.5, { align: 'center' });
    pdfFont(doc, 'helvetica', 'bold', 8);
    doc.setTextColor(...t.line);
    doc.text(pct1(mean), x + 8, d.y + 12, { align: 'center' });
    pdfFont(doc, 'helvetica', 'normal', 5);
    doc.setTextColor(...t.status);
    doc.text(t.text, x + 8, d.y + 17.5, { align: 'center' });
  });
  d.y += 26;
}

// Above the band counts as high; any other out-of-band reading as low (with
// an open top, that is every one of them).
const isHigh = (v, tMax) => !isOpen(tMax) && v > tMax;

function oobSummary(doc, rec, d) {
  const n = rec.oob.length;
  d.breakOr(237, 2);
  d.heading(`OUT-OF-BAND SUMMARY  (${n} of ${rec.allCount} readings  |  ${formatFixed((n / rec.allCount) * 100, 0)}%)`, ORANGE, 12);
  const widths = [30, 20, 20, 28, 28, 28, 28];
  d.tableHeader(['Layer', 'Count', '% of Layer', 'High', 'Avg High', 'Low', 'Avg Low'], widths, C._pdfWText7());
  const byBar = new Map();
  for (const c of rec.oob) {
    let g = byBar.get(c.li);
    if (!g) byBar.set(c.li, (g = { count: 0, hi: 0, hiSum: 0, lo: 0, loSum: 0 }));
    g.count++;
    if (isHigh(c.v, rec.tMax)) { g.hi++; g.hiSum += c.v; } else { g.lo++; g.loSum += c.v; }
  }
  const cellsPerBar = rec.nRows * rec.nPos;
  [...byBar.keys()].sort((a, b) => a - b).forEach((li, k) => {
    if (d.y > 281) d.newPage();
    const g = byBar.get(li);
    pdfFont(doc, 'helvetica', 'normal', 6.5);
    d.row([
      `L${li + 1}`, String(g.count), formatFixed((g.count / cellsPerBar) * 100, 0) + '%',
      g.hi ? String(g.hi) : '-', g.hi ? pct1(g.hiSum / g.hi) : '-',
      g.lo ? String(g.lo) : '-', g.lo ? pct1(g.loSum / g.lo) : '-',
    ], widths, 5.5, d.shade('summary', k), C._pdfWText6(), 4.2);
    d.y += 5.6;
  });
  d.y += 6;
}

function cellTable(doc, d, { title, titleColor, titles, widths, headColor, cells, text, color }) {
  d.heading(title, titleColor, 12);
  d.tableHeader(titles, widths, headColor);
  pdfFont(doc, 'helvetica', 'normal', 6.5);
  cells.forEach((c, k) => {
    if (d.y + 4.8 > 283) {
      d.newPage();
      d.tableHeader(titles, widths, headColor);
      pdfFont(doc, 'helvetica', 'normal', 6.5);
    }
    d.row(text(c), widths, 4.8, d.shade('detail', k), color(c), 3.8);
    d.y += 4.8;
  });
}

function oobDetail(doc, rec, d) {
  d.breakOr(237, 2);
  cellTable(doc, d, {
    title: `OUT-OF-BAND DETAIL  (all ${rec.oob.length} readings)`,
    titleColor: ORANGE,
    titles: ['Layer', 'Row', 'Position', 'Value', 'Status', 'vs Target'],
    widths: [22, 22, 26, 26, 34, 42],
    headColor: C._pdfWText7(),
    cells: rec.oob,
    color: (c) => (isHigh(c.v, rec.tMax) ? ORANGE : BLUE),
    text: (c) => {
      const high = isHigh(c.v, rec.tMax);
      return [
        `L${c.li + 1}`, `R${c.ri + 1}`, posLabel(c.pi), pct1(c.v), high ? 'TOO HIGH' : 'TOO LOW',
        high ? `+${formatFixed(c.v - rec.tMax, 1)}% above max` : `-${formatFixed(rec.tMin - c.v, 1)}% below min`,
      ];
    },
  });
}

function outlierTable(doc, rec, d) {
  d.breakOr(247, 6);
  cellTable(doc, d, {
    title: `STATISTICAL OUTLIERS  (>2 std dev  |  ${rec.outliers.length} readings)`,
    titleColor: PURPLE,
    titles: ['Layer', 'Row', 'Position', 'Value', 'Deviation'],
    widths: [22, 22, 26, 30, 50],
    headColor: PURPLE,
    cells: rec.outliers,
    color: () => LIGHT_PURPLE,
    text: (c) => {
      const dev = c.v - rec.mean;
      const sigmas = rec.std > 0 ? formatFixed(dev / rec.std, 1) : '-';
      return [`L${c.li + 1}`, `R${c.ri + 1}`, posLabel(c.pi), pct1(c.v),
        `${dev > 0 ? '+' : ''}${formatFixed(dev, 2)} (${sigmas}x stddev)`];
    },
  });
}

function footers(doc) {
  const total = doc.getNumberOfPages();
  for (let p = 1; p <= total; p++) {
    doc.setPage(p);
    doc.setFillColor(...C._pdfWFooterBg());
    doc.rect(0, H - 8, W, 8, 'F');
    pdfFont(doc, 'helvetica', 'normal', 6);
    doc.setTextColor(...C._pdfWFooterTx());
    doc.text(`${PDF_BRAND_NAME}  |  ${PDF_MAKER}  |  ${PDF_TAGLINE}`, M, 294);
    doc.text(`Page ${p} of ${total}`, 196, 294, { align: 'right' });
    doc.setFillColor(...C._pdfWAccent());
    doc.rect(0, H - 8, 2, 8, 'F');
  }
}

// The whole document for analysis record `rec` and the stack's notes.
export function buildAnalysisReport(rec, notes = '') {
  const doc = newPdfDoc('portrait');
  const d = drawer(doc, rec);
  firstPage(doc, rec, d);
  scoreBlock(doc, rec, d);
  insights(doc, rec, d);
  notesSection(doc, notes, d);
  layerTiles(doc, rec, d);
  if (rec.oob.length > 0) {
    oobSummary(doc, rec, d);
    oobDetail(doc, rec, d);
  }
  if (rec.outliers.length > 0) outlierTable(doc, rec, d);
  footers(doc);
  return doc;
}

// The notes of the analysed stack, found by name in the live kiln.
function notesFor(rec) {
  const st = stacks.find((s) => s.name === rec.stackName) || S();
  return st ? st.notes : '';
}

export async function exportAnalysisReport() {
  const rec = _lastAnalysis;
  if (!rec) return;
  const btn = document.getElementById('btnAnalysisReport');
  // A big analysis takes a moment to print; the button says so meanwhile.
  await buildThenSave({
    busy: btn,
    what: 'analysis report',
    build: () => buildAnalysisReport(rec, notesFor(rec)),
    fileName: analysisFileName(rec),
  });
}

export function wireAnalysisReport() {
  document.getElementById('btnAnalysisReport')?.addEventListener('click', (e) => showPdfPicker(e, exportAnalysisReport));
  window.exportAnalysisReport = exportAnalysisReport;
}
