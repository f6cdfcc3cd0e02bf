// What the analyses leave behind: the flags the scene outlines, the switch
// that has it outline them, and the records the reports print. The scene reads
// the flags through smartFlagOf; nothing here touches the scene.
import { stacks } from '../model/workspace.js';
import { mapping } from '../model/mapping.js';
import { smartFlagKey } from './smart-compute.js';

// Cell key (bar-row-position-stackId, display indices) → "oob" or "outlier".
// One map for the life of the page: it is emptied and refilled, never replaced.
export const smartFlags = new Map();
export let smartActive = false;
// The last smart analysis and the last fleet run, replaced by each run. The
// smart record goes with its flags (dropAnalysisState), so its report never
// prints cells that no longer hold what was analysed; the fleet results stay.
export let _lastAnalysis = null;
export let _lastFleetResults = null;

// The flags' keys are display cells: they hold only for the stack record,
// reading list, counts and reading order they were made with.
let flagBasis = null;

function basisOf(st) {
  return {
    st,
    data: st.data,
    nLayers: st.nLayers,
    nRows: st.nRows,
    nPos: st.nPos,
    mapLayerDir: mapping.mapLayerDir,
    mapRowDir: mapping.mapRowDir,
    mapReadOrder: mapping.mapReadOrder,
  };
}

// The flag of one display cell of a stack while the outlines are on, else null.
export function smartFlagOf(stackId, li, ri, pi) {
  if (!smartActive) return null;
  return smartFlags.get(smartFlagKey(li, ri, pi, stackId)) || null;
}

export function setSmartFlags(st, flags) {
  smartFlags.clear();
  for (const [k, v] of flags) smartFlags.set(k, v);
  smartActive = true;
  flagBasis = basisOf(st);
}

export function setLastAnalysis(rec) {
  _lastAnalysis = rec;
}

export function setLastFleetResults(rec) {
  _lastFleetResults = rec;
}

// Flags off, the results panel empty and the last smart analysis gone with
// them: the analysis report is hidden again until the next run, as before
// the first one. The fleet results stay.
export function dropAnalysisState() {
  smartFlags.clear();
  smartActive = false;
  flagBasis = null;
  _lastAnalysis = null;
  if (typeof document === 'undefined') return;
  document.getElementById('analysisResults')?.replaceChildren();
  const report = document.getElementById('btnAnalysisReport');
  if (report) report.hidden = true;
}

// True when the flags no longer describe the cells they would outline: the
// analysed stack is gone or was replaced, its readings, counts or the reading
// order changed since the run.
export function flagsAreStale() {
  if (!flagBasis) return false;
  const b = flagBasis;
  const st = stacks.find((s) => s.id === b.st.id);
  return st !== b.st || st.data !== b.data || st.nLayers !== b.nLayers || st.nRows !== b.nRows
    || st.nPos !== b.nPos || mapping.mapLayerDir !== b.mapLayerDir || mapping.mapRowDir !== b.mapRowDir
    || mapping.mapReadOrder !== b.mapReadOrder;
}

// Called before every scene build, so stale outlines are never drawn.
export function dropStaleAnalysisFlags() {
  if (flagsAreStale()) dropAnalysisState();
}

export function exposeAnalysisState(target) {
  const live = (get, set) => ({ get, set, configurable: true, enumerable: true });
  target.smartFlags = smartFlags;
  Object.defineProperty(target, 'smartActive', live(() => smartActive, (v) => { smartActive = !!v; }));
  Object.defineProperty(target, '_lastAnalysis', live(() => _lastAnalysis, (v) => { _lastAnalysis = v; }));
  Object.defineProperty(target, '_lastFleetResults', live(() => _lastFleetResults, (v) => { _lastFleetResults = v; }));
  Object.assign(target, { smartFlagOf, dropAnalysisState });
}
