// The fleet report (the last fleet analysis of the live kiln) and the
// facility report (every kiln of the workspace), A4 portrait.
import { kilns, activeKilnId } from '../model/workspace.js';
import { snapshotCurrentKiln } from '../model/kilns.js';
import { formatFixed, formatShort } from '../model/number-format.js';
import { gradeForScore, roundHalfUp } from '../analysis/score.js';
import { fleetAnalyzeStack, fleetBand } from '../analysis/fleet-compute.js';
import { _lastFleetResults } from '../analysis/analysis-state.js';
import { showAppToast } from '../workspace/toast.js';
import { _localDateStr } from '../model/local-date.js';
import {
  pdfColor as C, hexRgb, PDF_BRAND_NAME, PDF_BRAND_SUB, PDF_MAKER, PDF_TAGLINE, PDF_CLOSING_LINE,
} from './pdf-look.js';
import { newPdfDoc, pdfLibrary, pdfFont, pdfText, pdfSplit, pdfFit, pdfWidth, splashLogo, placeLogo } from './pdf-text.js';
import { showPdfPicker, buildThenSave } from './report-save.js';

const W = 210;
const H = 297;
const M = 14;
const CW = 182;
const OOB_TEXT = [249, 115, 22];

const pct1 = (v) => formatFixed(v, 1) + '%';

// The out-of-band list of a stack section: only for 1 to 20 cells.
export function oobListText(oob) {
  if (oob.length < 1 || oob.length > 20) return null;
  return 'OOB: ' + oob.map((c) => `L${c.li + 1}R${c.ri + 1}P${c.pi + 1}=${formatFixed(c.v, 1)}`).join('  ');
}

function statItems(r) {
  return [
    ['Layers', String(r.nLayers)], ['Rows', String(r.nRows)], ['Pos', String(r.nPos)],
    ['Min', pct1(r.minV)], ['Max', pct1(r.maxV)], ['Mean', pct1(r.mean)],
    ['Std Dev', formatFixed(r.std, 2)], ['CV', r.cv === null || !Number.isFinite(r.cv) ? 'n/a' : pct1(r.cv)],
    ['OOB', String(r.oob.length)], ['In-band', formatFixed(r.inBandPct * 100, 0) + '%'],
  ];
}

// One page furniture for both reports: `header` draws the running header.
function pager(doc, header) {
  const p = {
    y: 0,
    fillPage() {
      doc.setFillColor(...C._pdfWBg());
      doc.rect(0, 0, W, H, 'F');
    },
    newPage() {
      doc.addPage();
      p.fillPage();
      doc.setFillColor(...C._pdfWBg2());
      doc.rect(0, 0, W, 10, 'F');
      doc.setFillColor(...C._pdfWAccent());
      doc.rect(0, 0, 2, 10, 'F');
      pdfFont(doc, 'helvetica', 'normal', 6.5);
      doc.setTextColor(...C._pdfWSub());
      pdfText(doc, header, M, 7);
      p.y = 16;
    },
  };
  return p;
}

// Stack k (from 1) of a list, at the running y.
export function stackSection(doc, p, r, k) {
  const grade = hexRgb(r.color);
  doc.setFillColor(...C._pdfWBg5());
  doc.roundedRect(M, p.y, CW, 10, 2, 2, 'F');
  doc.setFillColor(...C._pdfWAccent());
  doc.rect(M, p.y, 2, 10, 'F');
  pdfFont(doc, 'helvetica', 'bold', 9);
  const right = `${r.uScore}/100  ${r.grade} — ${r.label}`;
  const room = 190 - pdfWidth(doc, right) - 4 - 20;
  doc.setTextColor(...C._pdfWText5());
  pdfText(doc, pdfFit(doc, `Stack ${k}: ${r.st && r.st.name !== undefined ? r.st.name : ''}`, room), 20, p.y + 7);
  doc.setTextColor(...grade);
  pdfText(doc, right, 190, p.y + 7, { align: 'right' });
  p.y += 14;

  pdfFont(doc, 'helvetica', 'normal', 7);
  statItems(r).forEach(([label, value], i) => {
    const x = M + (i % 5) * 36.4;
    const y = p.y + Math.floor(i / 5) * 9;
    doc.setTextColor(...C._pdfWSub());
    doc.text(label, x, y);
    doc.setTextColor(...C._pdfWText5());
    doc.text(value, x + 20.02, y);
  });
  p.y += 22;

  const list = oobListText(r.oob);
  if (list) {
    pdfFont(doc, 'helvetica', 'normal', 6.5);
    doc.setTextColor(...OOB_TEXT);
    for (const line of pdfSplit(doc, list, CW).slice(0, 2)) {
      pdfText(doc, line, M, p.y);
      p.y += 5;
    }
    p.y += 2;
  }

  doc.setDrawColor(...C._pdfWLine());
  doc.setLineWidth(0.3);
  doc.line(M, p.y, M + CW, p.y);
  p.y += 6;
}

function closingLine(doc, y) {
  pdfFont(doc, 'helvetica', 'italic', 6.5);
  doc.setTextColor(...C._pdfWFooterTx());
  pdfText(doc, PDF_CLOSING_LINE, W / 2, y, { align: 'center' });
}

// ---- Fleet report ----------------------------------------------------------

export function buildFleetReport(fleet, now = new Date()) {
  const doc = newPdfDoc('portrait');
  const { results } = fleet;
  const p = pager(doc, `${PDF_BRAND_NAME}  |  Fleet Analysis Report  |  ${results.length} Stacks`);
  p.fillPage();
  doc.setFillColor(...C._pdfWBg3());
  doc.rect(0, 0, W, 30, 'F');
  doc.setFillColor(...C._pdfWAccent());
  doc.rect(0, 0, 3, 30, 'F');
  pdfFont(doc, 'helvetica', 'bold', 16);
  doc.setTextColor(...C._pdfWText());
  pdfText(doc, PDF_BRAND_NAME, 18, 12);
  pdfFont(doc, 'helvetica', 'normal', 8);
  doc.setTextColor(...C._pdfWText2());
  pdfText(doc, `${PDF_TAGLINE.toUpperCase()}  |  ${PDF_MAKER}`, 18, 18);
  pdfFont(doc, 'helvetica', 'bold', 10);
  doc.setTextColor(...C._pdfAccent());
  pdfText(doc, 'ALL STACKS FLEET ANALYSIS REPORT', 18, 25);
  pdfFont(doc, 'helvetica', 'normal', 7.5);
  doc.setTextColor(...C._pdfWSub());
  pdfText(doc, now.toLocaleString(), 196, 25, { align: 'right' });
  p.y = 38;

  const avg = roundHalfUp(results.reduce((a, r) => a + r.uScore, 0) / results.length);
  const totalOob = results.reduce((a, r) => a + r.oob.length, 0);
  const totalCells = results.reduce((a, r) => a + r.all.length, 0);
  doc.setFillColor(...C._pdfWBg4());
  doc.roundedRect(M, p.y, CW, 24, 2, 2, 'F');
  pdfFont(doc, 'helvetica', 'bold', 8);
  doc.setTextColor(...C._pdfWText3());
  pdfText(doc, `Fleet: ${results.length} stacks  |  ${totalCells} total readings  |  ${totalOob} out-of-band`, 20, p.y + 8);
  pdfFont(doc, 'helvetica', 'normal', 7);
  doc.setTextColor(...C._pdfWSub());
  pdfText(doc, `Target band: ${formatShort(fleet.tMin)} – ${formatShort(fleet.tMax)}%   |   Avg uniformity score: ${avg}`, 20, p.y + 15);
  pdfFont(doc, 'helvetica', 'bold', 9);
  doc.setTextColor(...hexRgb(gradeForScore(avg).color));
  pdfText(doc, `${avg}/100`, 190, p.y + 13, { align: 'right' });
  p.y += 30;

  results.forEach((r, i) => {
    if (p.y > 237) p.newPage();
    stackSection(doc, p, r, i + 1);
  });
  if (p.y > 277) p.newPage();
  closingLine(doc, 287);
  return doc;
}

export async function exportFleetReport() {
  const fleet = _lastFleetResults;
  if (!fleet || !Array.isArray(fleet.results) || fleet.results.length === 0) {
    showAppToast('Run Fleet Analysis first.', 'warn');
    return;
  }
  await buildThenSave({
    busy: document.getElementById('btnFleetReport'),
    what: 'fleet report',
    build: () => buildFleetReport(fleet),
    fileName: `Tarnwell_FleetReport_${_localDateStr()}.pdf`,
  });
}

// ---- Facility report -------------------------------------------------------

const kilnName = (snap, i) => (snap && typeof snap.name === 'string' && snap.name !== '' ? snap.name : `Kiln ${i + 1}`);

// Every kiln with at least one graded stack, in tab order. Snapshots without
// stacks, and stacks without readings, are passed over.
export function facilityKilns(list, tMin, tMax) {
  const out = [];
  (Array.isArray(list) ? list : []).forEach((snap, i) => {
    const stored = snap && Array.isArray(snap.stacks) ? snap.stacks : [];
    const graded = stored
      .filter((st) => st && typeof st === 'object' && Array.isArray(st.data) && st.data.length > 0)
      .map((st) => fleetAnalyzeStack(st, tMin, tMax))
      .filter(Boolean);
    if (graded.length === 0) return;
    const avg = roundHalfUp(graded.reduce((a, r) => a + r.uScore, 0) / graded.length);
    out.push({ name: kilnName(snap, i), results: graded, avg, ...gradeForScore(avg) });
  });
  return out;
}

export function buildFacilityReport(reported, tMin, tMax, { now = new Date(), logo = null } = {}) {
  const doc = newPdfDoc('portrait');
  const p = pager(doc, `${PDF_BRAND_NAME}  ·  Facility Analysis  ·  ${PDF_MAKER}`);
  p.fillPage();
  placeLogo(doc, logo, (W - 36) / 2, 6, 36, 36);
  doc.setFillColor(...C._pdfWBg3());
  doc.rect(0, 48, W, 18, 'F');
  doc.setFillColor(...C._pdfWAccent());
  doc.rect(0, 48, 3, 18, 'F');
  pdfFont(doc, 'helvetica', 'bold', 14);
  doc.setTextColor(...C._pdfWText());
  pdfText(doc, PDF_BRAND_NAME, 18, 59);
  pdfFont(doc, 'helvetica', 'normal', 7);
  doc.setTextColor(...C._pdfWText2());
  pdfText(doc, `${PDF_BRAND_SUB}  ·  ${PDF_TAGLINE.toUpperCase()}`, 18, 64);
  pdfFont(doc, 'helvetica', 'bold', 11);
  doc.setTextColor(...C._pdfAccent());
  pdfText(doc, 'FACILITY ANALYSIS', W / 2, 76, { align: 'center' });
  pdfFont(doc, 'helvetica', 'normal', 7);
  doc.setTextColor(...C._pdfWSub());
  pdfText(doc, now.toLocaleString(), W / 2, 82, { align: 'center' });
  pdfText(doc, `Target: ${formatShort(tMin)}% – ${formatShort(tMax)}%   ·   ${reported.length} kilns`, W / 2, 87, { align: 'center' });
  p.y = 96;

  const overall = roundHalfUp(reported.reduce((a, k) => a + k.avg, 0) / reported.length);
  const og = gradeForScore(overall);
  const stackCount = reported.reduce((a, k) => a + k.results.length, 0);
  doc.setFillColor(...C._pdfWBg4());
  doc.roundedRect(M, p.y, CW, 14, 2, 2, 'F');
  pdfFont(doc, 'helvetica', 'bold', 8);
  doc.setTextColor(...C._pdfWText3());
  pdfText(doc, `Overall Fleet: ${reported.length} kilns · ${stackCount} stacks`, 20, p.y + 6);
  doc.setTextColor(...hexRgb(og.color));
  pdfText(doc, `${og.grade}  ${overall}/100`, 190, p.y + 6, { align: 'right' });
  pdfFont(doc, 'helvetica', 'normal', 6.5);
  doc.setTextColor(...C._pdfWSub());
  pdfText(doc, 'A ≥85  ·  B ≥70  ·  C ≥50  ·  D <50', 20, p.y + 11);
  p.y += 20;

  for (const k of reported) {
    if (p.y > 277) p.newPage();
    const color = hexRgb(k.color);
    doc.setFillColor(...C._pdfWBg5());
    doc.roundedRect(M, p.y, CW, 9, 2, 2, 'F');
    doc.setFillColor(...color);
    doc.rect(M, p.y, 2, 9, 'F');
    pdfFont(doc, 'helvetica', 'bold', 8);
    doc.setTextColor(...C._pdfWText5());
    pdfText(doc, pdfFit(doc, k.name, 75 - 20 - 3), 20, p.y + 6.5);
    doc.setTextColor(...color);
    pdfText(doc, `${k.grade}  ${k.avg}/100`, 190, p.y + 6.5, { align: 'right' });
    const n = k.results.length;
    const oob = k.results.reduce((a, r) => a + r.oob.length, 0);
    pdfFont(doc, 'helvetica', 'normal', 6.5);
    doc.setTextColor(...C._pdfWSub());
    pdfText(doc, `${n} stack${n > 1 ? 's' : ''}  ·  ${oob} OOB readings`, 75, p.y + 6.5);
    p.y += 12;
  }

  for (const k of reported) {
    p.newPage();
    doc.setFillColor(...C._pdfWBg2());
    doc.rect(0, 0, W, 14, 'F');
    doc.setFillColor(...C._pdfWAccent());
    doc.rect(0, 0, 3, 14, 'F');
    pdfFont(doc, 'helvetica', 'bold', 11);
    const right = `${k.grade}  ${k.avg}/100`;
    doc.setTextColor(...C._pdfWText());
    pdfText(doc, pdfFit(doc, k.name, 196 - pdfWidth(doc, right) - 6 - 18), 18, 10);
    doc.setTextColor(...hexRgb(k.color));
    pdfText(doc, right, 196, 10, { align: 'right' });
    p.y = 20;
    k.results.forEach((r, i) => {
      if (p.y > 242) p.newPage();
      stackSection(doc, p, r, i + 1);
    });
  }
  if (p.y > 285) {
    doc.addPage();
    p.fillPage();
  }
  closingLine(doc, 289);
  return doc;
}

export async function exportMultiKilnReport() {
  if (!pdfLibrary()) {
    showAppToast('PDF library not loaded.', true);
    return;
  }
  // No trigger control takes the save window's feedback, but the tab bar's
  // control shows that the report is being built.
  await buildThenSave({
    busy: document.querySelector('.kiln-facility-btn'),
    feedbackBtn: null,
    what: 'facility report',
    build: () => {
      if (kilns[activeKilnId]) {
        const snap = snapshotCurrentKiln();
        if (!snap.name) snap.name = `Kiln ${activeKilnId + 1}`;
        kilns[activeKilnId] = snap;
      }
      const { tMin, tMax } = fleetBand(document.getElementById('smartMin')?.value, document.getElementById('smartMax')?.value);
      const reported = facilityKilns(kilns, tMin, tMax);
      if (reported.length === 0) {
        showAppToast('No kiln data loaded — load CSV data into at least one kiln.', true);
        return null;
      }
      return buildFacilityReport(reported, tMin, tMax, { logo: splashLogo() });
    },
    fileName: `Tarnwell_FacilityAnalysis_${_localDateStr()}.pdf`,
  });
}

export function wireFleetReport() {
  document.getElementById('btnFleetReport')?.addEventListener('click', (e) => showPdfPicker(e, exportFleetReport));
  Object.assign(window, { exportFleetReport, exportMultiKilnReport });
}
