// The four reports drawn with the real PDF library and read back with
// poppler: pages, sizes, titles, footers, names in every script, symbols,
// the layer grid's orientation and both looks.
import { test, describe, before, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  usePdfLibrary, pdfFile, pdfInfo, pdfTextOf, pdfPages, pdfWords, pdfPixel, MM,
} from './pdf-tools.mjs';
import { makeStack } from '../../ui/model/stack.js';
import { display, resetDisplaySettings } from '../../ui/model/display-settings.js';
import { mapping } from '../../ui/model/mapping.js';
import { formatFixed } from '../../ui/model/number-format.js';
import { computeSmartAnalysis } from '../../ui/analysis/smart-compute.js';
import { fleetAnalyzeStack } from '../../ui/analysis/fleet-compute.js';
import { setPdfPrintMode } from '../../ui/reports/pdf-look.js';
import { buildLayerReport, layerFileName } from '../../ui/reports/layer-report.js';
import { buildAnalysisReport, analysisFileName } from '../../ui/reports/analysis-report.js';
import { buildFleetReport, buildFacilityReport, facilityKilns } from '../../ui/reports/fleet-report.js';
import { newPdfDoc, pdfFit } from '../../ui/reports/pdf-text.js';

const A4_PORTRAIT = '595.28 x 841.89 pts (A4)';
const A4_LANDSCAPE = '841.89 x 595.28 pts (A4)';
const NAMES = {
  latin1: 'Séchoir Nº 2 – Ölmühle',
  polish: 'Zażółć gęślą jaźń',
  cyrillic: 'Сушилка Ёлка',
  greek: 'Ξηραντήριο Ωμέγα',
};

before(usePdfLibrary);
afterEach(() => {
  setPdfPrintMode(false);
  resetDisplaySettings();
  Object.assign(mapping, { mapLayerDir: 'topdown', mapRowDir: 'frontback', mapReadOrder: 'rowmajor', mapPosDir: 'leftright' });
});

function stack({ name = 'Stack 1', nLayers, nRows, nPos, data, notes = '' }) {
  return Object.assign(makeStack(0), { name, nLayers, nRows, nPos, data, notes });
}

// Readings 10.0, 10.1, ... in file order: each value names its own index.
const indexed = (n) => Array.from({ length: n }, (_, i) => Math.round((10 + i * 0.1) * 10) / 10);

function analysis(st, tMin, tMax, at = new Date('2025-03-04T10:00:00Z')) {
  const { record } = computeSmartAnalysis(st, tMin, tMax);
  return { ...record, generatedAt: at };
}

// A phrase as poppler gives it back: its blanks may be gone or several.
const phrase = (s) => new RegExp(s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/ +/g, '\\s*'));
const has = (text, s) => assert.match(text, phrase(s));
const noNaN = (text) => assert.doesNotMatch(text, /NaN|undefined|Infinity/);

describe('layer report', () => {
  test('all bars: one page per bar with readings, landscape A4, footers counting printed pages', async () => {
    display.minT = 8;
    display.maxT = 16;
    // 5 bars of 4 x 3; the reading list fills bars 1 to 3 only
    const st = stack({ name: NAMES.polish, nLayers: 5, nRows: 4, nPos: 3, data: indexed(36), notes: 'Drzwi uszczelnione — ≥ 2 h' });
    const path = pdfFile(await buildLayerReport(st, { allLayers: true, li: 0 }));
    const info = pdfInfo(path);
    assert.equal(info.Pages, '4');
    assert.equal(info['Page size'], A4_LANDSCAPE);
    const pages = pdfPages(path);
    pages.forEach((p, i) => assert.match(p, new RegExp(`Page ${i + 1} of 4`)));
    assert.match(pages[0], /Moisture Report — All Layers/);
    assert.match(pages[0], new RegExp(`Kiln / Stack\\s+${NAMES.polish}`));
    has(pages[0], 'Rows × Positions 4 × 3');
    assert.match(pages[0], /Readings\s+36/);
    assert.match(pages[0], /OVERALL STATISTICS/);
    assert.match(pages[0], /NOTES\s+Drzwi uszczelnione — ≥ 2 h/);
    assert.match(pages[0], /Tarnwell · by Vennacor LLC/);
    assert.match(pages[1], /Layer 1 of 5/);
    assert.match(pages[1], new RegExp(`Stack: ${NAMES.polish}`));
    assert.match(pages[3], /Layer 3 of 5/);
    // the mean of 10.0 to 11.1 comes out as 10.549999…, just below the tie
    has(pages[1], 'Min 10.0%   Max 11.1%   Mean 10.5%   Std Dev 0.35%   n=12');
    for (const p of pages) noNaN(p);
  });

  test('a single bar without readings still gets its page, with empty cells and no statistics line', async () => {
    const st = stack({ nLayers: 4, nRows: 4, nPos: 3, data: indexed(12) });
    const path = pdfFile(await buildLayerReport(st, { allLayers: false, li: 2 }));
    const pages = pdfPages(path);
    assert.equal(pages.length, 2);
    assert.match(pages[0], /Moisture Report — Layer 3/);
    assert.match(pages[0], /Layers\s+3/);
    assert.match(pages[1], /Layer 3 of 4/);
    assert.doesNotMatch(pages[1], /n=/);
    assert.doesNotMatch(pages[1], /\d+\.\d%?\s/);
  });

  // Columns by their labels' x, lines by their labels' y; every value word
  // must be the reading of the row and position its labels name.
  function gridOf(path, page) {
    const words = pdfWords(path, page);
    const cols = words.filter((w) => /^R\d+$/.test(w.text) && w.cy > 38 * MM && w.cy < 45 * MM);
    const lines = words.filter((w) => /^([A-L]|\d+)$/.test(w.text) && w.x1 < 25 * MM && w.cy > 45 * MM);
    const values = words.filter((w) => /^\d+\.\d$/.test(w.text) && w.x0 > 27 * MM && w.cy > 45 * MM && w.cy < 180 * MM);
    const nearest = (list, key, v) => list.reduce((a, b) => (Math.abs(b[key] - v) < Math.abs(a[key] - v) ? b : a));
    return {
      cols: cols.sort((a, b) => a.cx - b.cx).map((w) => w.text),
      lines: lines.sort((a, b) => a.cy - b.cy).map((w) => w.text),
      cells: values.map((w) => ({ row: nearest(cols, 'cx', w.cx).text, pos: nearest(lines, 'cy', w.cy).text, v: w.text })),
    };
  }

  const POS = 'ABCDEFGHIJKLMNOP';
  const cases = [
    // row direction, position direction, columns, lines
    ['frontback', 'leftright', 'R1 R2 R3 R4 R5 R6 R7 R8', 'F E D C B A'],
    ['backfront', 'leftright', 'R8 R7 R6 R5 R4 R3 R2 R1', 'F E D C B A'],
    ['frontback', 'rightleft', 'R1 R2 R3 R4 R5 R6 R7 R8', 'A B C D E F'],
    ['backfront', 'rightleft', 'R8 R7 R6 R5 R4 R3 R2 R1', 'A B C D E F'],
  ];
  for (const [rowDir, posDir, cols, lines] of cases) {
    test(`an 8 x 6 bar under ${rowDir} and ${posDir}: labels in order, each value under its own labels`, async () => {
      Object.assign(mapping, { mapRowDir: rowDir, mapPosDir: posDir });
      const st = stack({ nLayers: 1, nRows: 8, nPos: 6, data: indexed(48) });
      const path = pdfFile(await buildLayerReport(st, { allLayers: true, li: 0 }));
      const g = gridOf(path, 2);
      assert.equal(g.cols.join(' '), cols);
      assert.equal(g.lines.join(' '), lines);
      assert.equal(g.cells.length, 48);
      for (const c of g.cells) {
        const ri = Number(c.row.slice(1)) - 1;
        const pi = POS.indexOf(c.pos);
        // reading order rowmajor: index = display row (mirrored for backfront) × P + position
        const fileRow = rowDir === 'backfront' ? 7 - ri : ri;
        assert.equal(c.v, formatFixed(10 + (fileRow * 6 + pi) * 0.1, 1), `${c.row} ${c.pos}`);
      }
    });
  }

  test('positions past the twelfth are labelled by their number', async () => {
    const st = stack({ nLayers: 1, nRows: 3, nPos: 14, data: indexed(42) });
    const g = gridOf(pdfFile(await buildLayerReport(st, { allLayers: true, li: 0 })), 2);
    assert.equal(g.lines.join(' '), '14 13 L K J I H G F E D C B A');
  });

  test('the 50 by 26 grid of a big bar fits above the footer and every value is printed', async () => {
    const st = stack({ nLayers: 2, nRows: 50, nPos: 26, data: indexed(2600) });
    const path = pdfFile(await buildLayerReport(st, { allLayers: true, li: 0 }));
    const words = pdfWords(path, 3);
    const values = words.filter((w) => /^\d+\.\d$/.test(w.text));
    assert.equal(values.length, 1300);
    assert.ok(Math.max(...values.map((w) => w.y1)) < 202 * MM);
    const caption = words.find((w) => w.text === 'Moisture');
    assert.ok(caption.y1 < 202 * MM, 'the scale caption runs into the footer');
  });

  test('notes too long for the cover continue on a page of their own, all of them', async () => {
    const notes = Array.from({ length: 40 }, (_, i) => `Line ${i + 1} of the drying log.`).join('\n');
    const st = stack({ nLayers: 1, nRows: 4, nPos: 3, data: indexed(12), notes });
    const path = pdfFile(await buildLayerReport(st, { allLayers: true, li: 0 }));
    const pages = pdfPages(path);
    assert.equal(pages.length, 3);
    assert.match(pages[1], /NOTES \(continued\)/);
    assert.match(pages[2], /Page 3 of 3/);
    const all = pages.join('\n');
    for (let i = 1; i <= 40; i++) assert.match(all, new RegExp(`Line ${i} of the drying log\\.`));
  });

  test('file names keep only ASCII letters and digits of the stack name', () => {
    assert.equal(layerFileName({ name: 'Kiln 3/North A' }, false, 4), 'Tarnwell_Kiln_3_North_A_layer_5.pdf');
    assert.equal(layerFileName({ name: 'Łódź' }, true, 0), 'Tarnwell___d__all_layers.pdf');
  });
});

// Names as long as a readings file's name can make them: in the headers and
// the cover they keep clear of the texts beside them, whole while they can be
// read, cut with "…" only past that.
describe('long stack names', () => {
  const LONG = 'Suszarnia komorowa nr 3 — stos północny przy drzwiach załadunkowych 2025-03-04';
  const HUGE = Array.from({ length: 12 }, () => 'Ωμέγα Сушилка Łódź').join(' ');
  const on = (words, text, lo, hi) => words.find((w) => w.text === text && w.cy > lo * MM && w.cy < hi * MM);
  const first = (name) => name.split(' ')[0];

  for (const name of [LONG, HUGE]) {
    test(`${name.length} characters: the layer cover and bar header, and the analysis header`, async () => {
      const st = stack({ name, nLayers: 1, nRows: 8, nPos: 6, data: indexed(48) });
      const layer = pdfFile(await buildLayerReport(st, { allLayers: true, li: 0 }));
      let words = pdfWords(layer, 1);
      const label = on(words, 'Stack', 80, 86);
      assert.ok(on(words, first(name), 80, 86).x0 > label.x1 + 1, 'the cover\'s name runs into its label');
      words = pdfWords(layer, 2);
      const header = words.filter((w) => w.cy < 14 * MM);
      const at = (t) => header.find((w) => w.text === t);
      assert.ok(at('Stack:').x0 > at('Tarnwell').x1 + 1, 'the bar header\'s name runs into the brand');
      const right = header.filter((w) => w.text === 'Layer').at(-1);
      const nameEnd = Math.max(...header.filter((w) => w.x0 >= at('Stack:').x0 && w.x1 < right.x1 && w !== right).map((w) => w.x1));
      assert.ok(nameEnd < right.x0 - 1, 'the bar header\'s name runs into the bar number');

      const ana = pdfFile(buildAnalysisReport(analysis(st, 8, 18), ''));
      words = pdfWords(ana, 1);
      assert.ok(on(words, first(name), 14, 19).x0 > on(words, 'LLC', 13, 18).x1 + 1, 'the analysis header\'s name runs into the tagline');
      const text = [pdfTextOf(layer, 1), pdfTextOf(layer, 2), pdfTextOf(ana, 1)];
      if (name === LONG) for (const t of text) has(t, LONG);
      else for (const t of text) assert.match(t, /Ωμέγα Сушилка Łódź.*…/);
    });
  }
});

test('a name fitted to a header width is cut between characters: marks stay on their letters, joined emoji whole', () => {
  const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  const textChars = (t) => Array.from(graphemes.segment(t), (g) => g.segment);
  const doc = newPdfDoc();
  doc.setFont('helvetica', 'bold');
  doc.setFontSize(9);
  const names = ['Se\u0301che\u0301e\u0301 Noe\u0308l Re\u0301sume\u0301 Ofen Su\u0308d', 'Kammer 👩‍🔬👩‍🔬👩‍🔬👩‍🔬👩‍🔬👩‍🔬 Nord'];
  for (const name of names) {
    const chars = textChars(name);
    for (let w = 4; w <= 60; w++) {
      const fit = pdfFit(doc, name, w);
      if (fit === name) continue;
      assert.ok(fit.endsWith('…'), `${w} mm`);
      const head = fit.slice(0, -1);
      const n = textChars(head).length;
      assert.equal(head, chars.slice(0, n).join('').trimEnd(), `${name} at ${w} mm: ${JSON.stringify(fit)}`);
    }
  }
});

describe('analysis report', () => {
  // 12 bars of 4 x 3 around 12 %; two readings above 18, one below 8.
  function record({ tMin = 8, tMax = 18, name = NAMES.greek, extra = {} } = {}) {
    const data = Array.from({ length: 144 }, (_, i) => 12 + ((i * 7) % 5) * 0.2);
    Object.assign(data, extra);
    const st = stack({ name, nLayers: 12, nRows: 4, nPos: 3, data });
    return analysis(st, tMin, tMax);
  }

  test('headings, score block, tables and footers, read back in portrait A4', () => {
    const rec = record({ extra: { 5: 19.5, 40: 21, 77: 6.5 } });
    const path = pdfFile(buildAnalysisReport(rec, 'Ωmega notes'));
    assert.equal(pdfInfo(path)['Page size'], A4_PORTRAIT);
    const text = pdfTextOf(path);
    for (const heading of ['SMART ANALYSIS REPORT', 'INSIGHTS', 'NOTES', 'PER-LAYER AVERAGES',
      'OUT-OF-BAND SUMMARY  (3 of 144 readings  |  2%)', 'OUT-OF-BAND DETAIL  (all 3 readings)']) {
      has(text, heading);
    }
    assert.match(text, new RegExp(NAMES.greek));
    assert.match(text, /Target band: 8% - 18%/);
    assert.match(text, /Ωmega notes/);
    assert.match(text, /L1\s+R2\s+C\s+19\.5%\s+TOO HIGH\s+\+1\.5% above max/);
    assert.match(text, /L7\s+R2\s+C\s+6\.5%\s+TOO LOW\s+-1\.5% below min/);
    has(text, 'KILN MOISTURE MAPPING & ANALYSIS  |  Vennacor LLC');
    has(text, 'Tarnwell  |  Vennacor LLC  |  Kiln Moisture Mapping & Analysis');
    const pages = pdfPages(path);
    pages.forEach((p, i) => assert.match(p, new RegExp(`Page ${i + 1} of ${pages.length}`)));
    noNaN(text);
  });

  test('the score block\'s figures stand inside its outline, each value under its label', () => {
    const path = pdfFile(buildAnalysisReport(record({ extra: { 5: 19.5 } }), ''));
    const words = pdfWords(path, 1);
    // the block runs from 31 to 67 mm; its outline is 0.7 wide on that edge
    const inner = (31 + 36 - 0.35) * MM;
    const grade = words.find((w) => w.text === 'Grade');
    for (const label of ['IN-BAND', 'READINGS', 'CV', 'STD', 'OUT-OF-BAND', 'OUTLIERS']) {
      const l = words.find((w) => w.text === label && w.cy > 31 * MM && w.cy < 67 * MM);
      assert.ok(l, label);
      const v = words.find((w) => Math.abs(w.x0 - l.x0) < 1 && w.y0 >= l.y1 - 0.5 && w.cy < 70 * MM);
      assert.ok(v, `no value under ${label}`);
      assert.ok(v.y1 < inner, `${label}: its value reaches ${(v.y1 / MM).toFixed(2)} mm, the outline starts at ${(inner / MM).toFixed(2)}`);
      assert.ok(l.y0 > grade.y1, `${label} runs into the grade`);
    }
  });

  test('insight symbols: emoji and dingbats go, σ, — and · stay', () => {
    const rec = record();
    rec.insights = [
      { type: 'warn', icon: '⚠', text: '⚠ 3 statistical outliers (>2σ) · worst: L1 R1 A = 19.0%' },
      { type: 'good', icon: '✅', text: '✅ Excellent uniformity — no significant patterns or outliers detected' },
      { type: 'info', icon: '📐', text: '📐 Mild layer gradient — top layers average 1.2% higher than bottom' },
    ];
    const text = pdfTextOf(pdfFile(buildAnalysisReport(rec, '')));
    has(text, '[!]  3 statistical outliers (>2σ) · worst: L1 R1 A = 19.0%');
    has(text, '[OK]  Excellent uniformity — no significant patterns');
    has(text, '[i]  Mild layer gradient — top layers average 1.2% higher than bottom');
    assert.doesNotMatch(text, /[⚠✅📐]/u);
  });

  test('an analysis without flagged cells prints only its header sections', () => {
    const st = stack({ nLayers: 2, nRows: 2, nPos: 2, data: [12, 12, 12, 12, 12, 12, 12, 12] });
    const text = pdfTextOf(pdfFile(buildAnalysisReport(analysis(st, 8, 18), '')));
    assert.match(text, /PER-LAYER AVERAGES/);
    assert.doesNotMatch(text, /OUT-OF-BAND SUMMARY|OUT-OF-BAND DETAIL|STATISTICAL OUTLIERS|NOTES/);
    assert.match(text, /Grade A/);
  });

  test('an open side of the band is open: header, tiles and tables say so and nothing prints NaN', () => {
    const rec = record({ tMin: NaN, tMax: 18, extra: { 5: 19.5, 77: 2 } });
    const text = pdfTextOf(pdfFile(buildAnalysisReport(rec, '')));
    assert.match(text, /Target band: ≤ 18%/);
    assert.equal((text.match(/in band/g) || []).length, 12);
    has(text, 'OUT-OF-BAND DETAIL  (all 1 readings)');
    noNaN(text);
    const high = pdfTextOf(pdfFile(buildAnalysisReport(record({ tMin: 8, tMax: NaN, extra: { 77: 2 } }), '')));
    assert.match(high, /Target band: ≥ 8%/);
    assert.match(high, /TOO LOW\s+-6\.0% below min/);
    noNaN(high);
  });

  test('long tables break over pages, the detail table repeating its header and the summary not', () => {
    // 60 bars of 10 x 10, every reading of bars 1 to 4 above the band
    const data = Array.from({ length: 6000 }, (_, i) => (i < 400 ? 20 + (i % 7) * 0.1 : 12 + (i % 5) * 0.1));
    const st = stack({ name: 'Big', nLayers: 60, nRows: 10, nPos: 10, data });
    const path = pdfFile(buildAnalysisReport(analysis(st, 8, 18), ''));
    const pages = pdfPages(path);
    assert.ok(pages.length >= 6, `only ${pages.length} pages`);
    const detailPages = pages.filter((p) => /TOO HIGH/.test(p));
    assert.ok(detailPages.length >= 4);
    for (const p of detailPages) assert.match(p, /Layer\s+Row\s+Position\s+Value\s+Status\s+vs Target/);
    pages.forEach((p, i) => assert.match(p, new RegExp(`Page ${i + 1} of ${pages.length}`)));
    // each page's own running header after the first
    for (const p of pages.slice(1)) has(p, 'Tarnwell  |  Big  |  Smart Analysis Report');
  });

  test('bar 11 without readings leaves its place empty: bar 12 stands second in the second row', () => {
    const data = Array.from({ length: 12 * 4 }, () => 12);
    for (let i = 40; i < 44; i++) data[i] = null;
    const st = stack({ nLayers: 12, nRows: 2, nPos: 2, data });
    const path = pdfFile(buildAnalysisReport(analysis(st, 8, 18), ''));
    const words = pdfWords(path, 1);
    const tile = (label) => words.find((w) => w.text === label);
    assert.equal(tile('L11'), undefined);
    const l1 = tile('L1');
    const l2 = tile('L2');
    const l12 = tile('L12');
    assert.ok(Math.abs(l12.cx - l2.cx) < 1, 'L12 is not in the second column');
    assert.ok(Math.abs(l12.cy - l1.cy - 23 * MM) < 1, 'L12 is not 23 mm under the first row');
  });

  test('file name: runs of blanks as one "_", characters a path would take apart replaced, UTC date', () => {
    const at = new Date('2025-03-04T23:30:00Z');
    assert.equal(analysisFileName({ stackName: 'North  Door 1', generatedAt: at }), 'Tarnwell_Analysis_North_Door_1_2025-03-04.pdf');
    assert.equal(analysisFileName({ stackName: 'Kiln 3/A:\\B', generatedAt: at }), 'Tarnwell_Analysis_Kiln_3_A__B_2025-03-04.pdf');
    assert.equal(analysisFileName({ stackName: 'Żuraw', generatedAt: at }), 'Tarnwell_Analysis_Żuraw_2025-03-04.pdf');
  });
});

describe('fleet and facility reports', () => {
  // A stack of n readings at 12 with `oob` of them at 25.
  function graded(name, n, oob) {
    const data = Array.from({ length: n }, (_, i) => (i < oob ? 25 : 12));
    return fleetAnalyzeStack(stack({ name, nLayers: 1, nRows: 1, nPos: n, data }), 8, 18);
  }

  // 20 bars of 10 x 10 at 12, with the last cell of each of the first `oob` bars at 25.
  function wideOob(name, oob) {
    const data = Array.from({ length: 2000 }, (_, i) => (i % 100 === 99 && i < oob * 100 ? 25 : 12));
    return fleetAnalyzeStack(stack({ name, nLayers: 20, nRows: 10, nPos: 10, data }), 8, 18);
  }

  test('fleet report: summary, one section per stack, the out-of-band list only for 1 to 20 cells', () => {
    const results = [wideOob(NAMES.cyrillic, 20), wideOob(NAMES.latin1, 20), graded('Clean', 40, 0)];
    results[1] = graded(NAMES.latin1, 40, 21);
    const path = pdfFile(buildFleetReport({ results, tMin: 8, tMax: 18 }));
    assert.equal(pdfInfo(path)['Page size'], A4_PORTRAIT);
    const text = pdfTextOf(path);
    has(text, 'ALL STACKS FLEET ANALYSIS REPORT');
    has(text, 'Fleet: 3 stacks  |  2080 total readings  |  41 out-of-band');
    // scores 82, 29 (28.5 rounded up) and 100: their plain mean 70.3 gives 70
    has(text, 'Target band: 8 – 18%   |   Avg uniformity score: 70');
    has(text, 'Stack 2: Séchoir Nº 2 – Ölmühle 29/100  D — Poor');
    has(text, `Stack 1: ${NAMES.cyrillic}`);
    has(text, `Stack 2: ${NAMES.latin1}`);
    has(text, 'Stack 3: Clean');
    assert.equal((text.match(/OOB: /g) || []).length, 1, 'only the stack with 20 cells has the list');
    has(text, 'OOB: L1R10P10=25.0  L2R10P10=25.0');
    // the list wraps to three lines at this width; the third is not printed
    const listed = text.match(/L\d+R10P10=25\.0/g);
    assert.ok(listed.length >= 10 && listed.length < 20, `${listed.length} cells listed`);
    assert.doesNotMatch(text, /L20R10P10/);
    has(text, 'Generated by Tarnwell — Vennacor LLC  |  vennacor.com');
    assert.doesNotMatch(text, /Page \d/);
    noNaN(text);
  });

  test('facility: kilns without graded stacks are left out, broken snapshots passed over', () => {
    const good = { name: NAMES.greek, stacks: [{ name: 'A', nLayers: 1, nRows: 1, nPos: 4, data: [12, 12, 12, 12] }] };
    const list = [
      good,
      { name: 'Empty', stacks: [{ name: 'B', nLayers: 1, nRows: 1, nPos: 4, data: [] }] },
      { name: 'No stacks' },
      null,
      { name: 'Broken', stacks: [null, { name: 'C', data: 'not a list' }, { name: 'D', nLayers: 1, nRows: 1, nPos: 2, data: [null, null] }] },
      { stacks: [{ name: 'E', nLayers: 1, nRows: 1, nPos: 2, data: [30, 30] }] },
    ];
    const kilns = facilityKilns(list, 8, 18);
    assert.deepEqual(kilns.map((k) => [k.name, k.results.length, k.avg, k.grade]), [[NAMES.greek, 1, 100, 'A'], ['Kiln 6', 1, 40, 'D']]);
  });

  test('facility report: the overall score is the mean of the kiln averages, each kiln counted once', () => {
    const r90 = { ...graded('S', 10, 0), uScore: 90 };
    const r50 = { ...graded('T', 10, 0), uScore: 50 };
    const reported = [
      { name: NAMES.polish, results: [r90], avg: 90, grade: 'A', label: 'Excellent', color: '#4ade80' },
      { name: 'Kiln 2', results: [r50, r50, r50, r50, r50], avg: 50, grade: 'C', label: 'Fair', color: '#fb923c' },
    ];
    const path = pdfFile(buildFacilityReport(reported, 8, 18));
    const pages = pdfPages(path);
    assert.match(pages[0], /FACILITY ANALYSIS/);
    has(pages[0], 'Target: 8% – 18%   ·   2 kilns');
    has(pages[0], 'Overall Fleet: 2 kilns · 6 stacks B  70/100');
    has(pages[0], 'A ≥85  ·  B ≥70  ·  C ≥50  ·  D <50');
    has(pages[0], '5 stacks  ·  0 OOB readings');
    has(pages[0], '1 stack  ·  0 OOB readings');
    has(pages[1], `${NAMES.polish} A  90/100`);
    has(pages[2], 'Kiln 2 C  50/100');
    assert.match(pages.at(-1), /Generated by Tarnwell/);
  });

  test('facility cover: the splash logo when there is one; a broken one is left out', () => {
    // a 1 by 1 PNG
    const png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
    const kiln = [{ name: 'K', results: [graded('S', 10, 0)], avg: 100, grade: 'A', label: 'Excellent', color: '#4ade80' }];
    const images = (logo) => execFileSync('pdfimages', ['-list', pdfFile(buildFacilityReport(kiln, 8, 18, { logo }))], { encoding: 'utf8' })
      .split('\n').slice(2).filter((l) => l.trim().split(/\s+/)[2] === 'image').length;
    assert.equal(images(png), 1);
    assert.equal(images('data:image/png;base64,AAAA'), 0);
    assert.equal(images(null), 0);
  });

  test('facility report: a kiln with many stacks runs on under the running header; no section starts below 242', () => {
    const results = Array.from({ length: 14 }, (_, i) => graded(`Stack ${i + 1}`, 12, i % 3));
    const path = pdfFile(buildFacilityReport([{ name: 'Big kiln', results, avg: 80, grade: 'B', label: 'Good', color: '#a3e635' }], 8, 18));
    const n = Number(pdfInfo(path).Pages);
    assert.ok(n >= 3);
    for (let p = 2; p <= n; p++) {
      const words = pdfWords(path, p);
      const starts = words.filter((w) => w.text === 'Stack' && w.x0 < 25 * MM);
      for (const w of starts) assert.ok(w.y0 < (242 + 7) * MM, `a section starts at ${w.y0 / MM} mm on page ${p}`);
      const text = pdfTextOf(path, p);
      if (p === 2) assert.match(text, /Big kiln/);
      else has(text, 'Tarnwell  ·  Facility Analysis  ·  Vennacor LLC');
    }
  });
});

describe('both looks', () => {
  const BG = {
    // report, page background in the dark look, in the print look
    layer: [[12, 12, 12], [255, 255, 255]],
    analysis: [[14, 9, 4], [255, 252, 248]],
  };
  const near = (a, b) => a.every((c, i) => Math.abs(c - b[i]) <= 3);

  for (const print of [false, true]) {
    test(`${print ? 'print' : 'dark'} look: page colours and the cells' greys or ramp`, async () => {
      setPdfPrintMode(print);
      display.minT = 10;
      display.maxT = 20;
      const st = stack({ nLayers: 1, nRows: 2, nPos: 1, data: [20, 20] });
      const layer = pdfFile(await buildLayerReport(st, { allLayers: true, li: 0 }));
      assert.ok(near(pdfPixel(layer, 2, 0.5, 0.9), BG.layer[print ? 1 : 0]));
      // the first cell: 28 mm from the left, 45 mm from the top, 22 by 14 mm
      const cell = pdfPixel(layer, 2, (28 + 5) / 297, (45 + 3) / 210, 72);
      assert.ok(near(cell, print ? [35, 35, 35] : [220, 38, 38]), `cell ${cell}`);
      const ana = pdfFile(buildAnalysisReport(analysis(stack({ nLayers: 1, nRows: 1, nPos: 2, data: [12, 12] }), 8, 18), ''));
      assert.ok(near(pdfPixel(ana, 1, 0.5, 0.85), BG.analysis[print ? 1 : 0]));
      // the fleet and facility reports share the analysis report's warm pages
      const graded = fleetAnalyzeStack(stack({ nLayers: 1, nRows: 1, nPos: 2, data: [12, 30] }), 8, 18);
      const fleet = pdfFile(buildFleetReport({ results: [graded], tMin: 8, tMax: 18 }));
      const facility = pdfFile(buildFacilityReport(facilityKilns([{ name: 'K', stacks: [graded.st] }], 8, 18), 8, 18));
      for (const [what, path, pages] of [['fleet', fleet, 1], ['facility', facility, 2]]) {
        for (let p = 1; p <= pages; p++) assert.ok(near(pdfPixel(path, p, 0.5, 0.85), BG.analysis[print ? 1 : 0]), `${what} page ${p}`);
        assert.ok(pdfTextOf(path).includes('Stack 1:'), `${what}: no stack section`);
      }
    });
  }
});

test('every report is written compressed: each page\'s content stream is deflated', async () => {
  const st = stack({ name: NAMES.cyrillic, nLayers: 2, nRows: 8, nPos: 6, data: indexed(96) });
  const graded = fleetAnalyzeStack(st, 8, 18);
  const docs = {
    layer: await buildLayerReport(st, { allLayers: true, li: 0 }),
    analysis: buildAnalysisReport(analysis(st, 8, 18), 'notes'),
    fleet: buildFleetReport({ results: [graded], tMin: 8, tMax: 18 }),
    facility: buildFacilityReport(facilityKilns([{ name: 'K', stacks: [st] }], 8, 18), 8, 18),
  };
  for (const [what, doc] of Object.entries(docs)) {
    const raw = Buffer.from(doc.output('arraybuffer')).toString('latin1');
    const pages = Number(pdfInfo(pdfFile(doc)).Pages);
    // a page's content: the object a page's /Contents names
    const contents = [...raw.matchAll(/\/Contents (\d+) 0 R/g)].map((m) => m[1]);
    assert.equal(contents.length, pages, what);
    for (const id of contents) {
      const obj = new RegExp(`(?:^|\\n)${id} 0 obj\\s*<<([^]*?)>>\\s*stream`).exec(raw);
      assert.ok(obj && /\/Filter \/FlateDecode/.test(obj[1]), `${what}: page content ${id} is not deflated`);
    }
  }
});

test('characters no report font has (emoji, CJK) print as U+FFFD, the rest of the name as it is', async () => {
  const name = 'Kiln 🌲 乾燥 Ωμέγα Łódź';
  const want = 'Kiln \uFFFD \uFFFD\uFFFD Ωμέγα Łódź';
  const st = stack({ name, nLayers: 1, nRows: 2, nPos: 2, data: [12, 13, 14, 15] });
  const layer = pdfTextOf(pdfFile(await buildLayerReport(st, { allLayers: true, li: 0 })));
  const fleet = pdfTextOf(pdfFile(buildFleetReport({ results: [fleetAnalyzeStack(st, 8, 18)], tMin: 8, tMax: 18 })));
  for (const text of [layer, fleet]) {
    assert.ok(text.includes(want), text.slice(0, 400));
    assert.doesNotMatch(text, /🌲|乾/u);
  }
});
