// Smart analysis of the active stack against the target band: the run, the
// results panel and the flag legend. The figures come from smart-compute.js.
import { S } from '../model/workspace.js';
import { formatFixed } from '../model/number-format.js';
import { buildSceneAsync } from '../scene/rebuild.js';
import { computeSmartAnalysis } from './smart-compute.js';
import { THRESHOLDS_TEXT } from './score.js';
import { leadingNumberOf } from './fleet-compute.js';
import { setSmartFlags, setLastAnalysis, dropAnalysisState as dropState } from './analysis-state.js';

const FLAG_COLORS = { oob: '#f97316', outlier: '#a855f7' };

// Loads, kiln switches and anything that replaces or renumbers the stacks
// drop the flags, the results panel and the record the report prints.
export function dropAnalysisState() {
  dropState();
}

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function inputText(id) {
  const input = document.getElementById(id);
  return input ? input.value : '';
}

function scoreRing(r) {
  const ring = el('div', 'score-ring');
  const circle = el('div', 'score-circle');
  circle.style.borderColor = r.uColor;
  circle.style.boxShadow = `0 0 12px ${r.uColor}33`;
  const num = el('div', 'score-num', String(r.uScore));
  num.style.color = r.uColor;
  circle.append(num, el('div', 'score-lbl', '/ 100'));

  const meta = el('div', 'score-meta');
  const title = el('div', 'score-meta-title', `${r.uLabel} · Grade ${r.scoreGrade}`);
  title.style.color = r.uColor;
  const sub = el('div', 'score-meta-sub');
  const cvText = r.cv === null ? '—' : formatFixed(r.cv, 1) + '%';
  sub.append(
    el('div', '', `In-band: ${formatFixed(r.inBandPct * 100, 0)}% (${r.inBandCount}/${r.allCount})`),
    el('div', '', `CV: ${cvText}  ·  σ: ${formatFixed(r.std, 2)}`),
    el('div', 'score-formula', 'Score = 60% band adherence + 40% uniformity'),
  );
  meta.append(title, sub);
  ring.append(circle, meta);
  return ring;
}

function insightCard(ins) {
  const card = el('div', 'insight-card ' + ins.type);
  card.append(el('span', 'ic-icon', ins.icon), el('span', 'ic-text', ins.text));
  return card;
}

function flagLegend(r) {
  const legend = el('div', 'flag-legend');
  const pip = (kind, text) => {
    const p = el('span', 'flag-pip');
    const sq = el('span', 'flag-sq');
    sq.style.background = FLAG_COLORS[kind];
    p.append(sq, document.createTextNode(text));
    return p;
  };
  if (r.oob.length > 0) legend.append(pip('oob', 'out of band'));
  if (r.outliers.length > 0) legend.append(pip('outlier', 'outlier'));
  return legend;
}

export function renderAnalysisResults(r) {
  const panel = document.getElementById('analysisResults');
  if (!panel) return;
  const parts = [scoreRing(r), el('div', 'thresholds-line', THRESHOLDS_TEXT), ...r.insights.map(insightCard)];
  if (r.oob.length + r.outliers.length > 0) parts.push(flagLegend(r));
  panel.replaceChildren(...parts);
}

export function runSmartAnalysis() {
  const st = S();
  if (!st || !Array.isArray(st.data) || st.data.length === 0) return;
  // An empty or unreadable entry opens that side of the band.
  const tMin = leadingNumberOf(inputText('smartMin'));
  const tMax = leadingNumberOf(inputText('smartMax'));
  const result = computeSmartAnalysis(st, tMin, tMax);
  // A reading list of nothing but empty entries holds no reading either.
  if (!result) return;
  const { record, flags } = result;
  renderAnalysisResults(record);
  setSmartFlags(st, flags);
  buildSceneAsync('ANALYSIS');
  setLastAnalysis({ ...record, generatedAt: new Date() });
  const btn = document.getElementById('btnAnalysisReport');
  if (btn) btn.hidden = false;
}

export function wireSmartAnalysis() {
  document.getElementById('btnAnalyse')?.addEventListener('click', runSmartAnalysis);
  window.runSmartAnalysis = runSmartAnalysis;
}
