// Fleet analysis: every loaded stack of the kiln graded side by side, with the
// kiln's average grade. The grading itself is fleet-compute.js.
import { stacks } from '../model/workspace.js';
import { showAppToast } from '../workspace/toast.js';
import { THRESHOLDS_TEXT } from './score.js';
import { fleetBand, gradeStacks, fleetAverage } from './fleet-compute.js';
import { setLastFleetResults } from './analysis-state.js';

const holdsReadings = (st) => Array.isArray(st.data) && st.data.length > 0;

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function tile(className, grade, color) {
  const t = el('div', className, grade);
  t.style.background = color;
  return t;
}

function averageCard(avg, count) {
  const card = el('div', 'fleet-avg');
  const text = el('div', 'fleet-avg-text');
  text.append(
    el('div', 'fleet-avg-title', 'Fleet Average'),
    el('div', 'fleet-avg-sub', `${avg.score}/100 \u00a0·\u00a0 ${count} stacks`),
  );
  card.append(tile('fleet-avg-tile', avg.grade, avg.color), text);
  return card;
}

function resultRow(r) {
  const row = el('div', 'fleet-row');
  const text = el('div', 'fleet-row-text');
  // The stack's name is the user's text: shown as typed, never as markup.
  text.append(
    el('div', 'fleet-row-name', r.st.name),
    el('div', 'fleet-row-sub', `${r.uScore}/100 · ${r.label} · ${r.oob.length} OOB`),
  );
  row.append(tile('fleet-row-tile', r.grade, r.color), text);
  return row;
}

export function runFleetAnalysis() {
  const loaded = stacks.filter(holdsReadings);
  if (loaded.length < 2) {
    showAppToast('Load at least 2 stacks to run Fleet Analysis.', 'warn');
    return;
  }
  const { tMin, tMax } = fleetBand(document.getElementById('smartMin')?.value, document.getElementById('smartMax')?.value);
  const results = gradeStacks(loaded, tMin, tMax);
  if (results.length === 0) return;
  const avg = fleetAverage(results);
  document.getElementById('fleetResults')?.replaceChildren(
    averageCard(avg, results.length),
    el('div', 'thresholds-line fleet-thresholds', THRESHOLDS_TEXT),
    ...results.map(resultRow),
  );
  const btn = document.getElementById('btnFleetReport');
  if (btn) btn.hidden = false;
  setLastFleetResults({ results, tMin, tMax });
}

export function wireFleetAnalysis() {
  document.getElementById('btnFleetAnalyse')?.addEventListener('click', runFleetAnalysis);
  window.runFleetAnalysis = runFleetAnalysis;
}
