// NEW: clearing the workspace back to one empty stack in one kiln, after a
// confirmation when the live kiln holds readings.
import { stacks, replaceStacks, setKilns } from '../model/workspace.js';
import { makeStack } from '../model/stack.js';
import { display } from '../model/display-settings.js';
import { snapshotCurrentKiln } from '../model/kilns.js';
import { updateStats } from '../model/statistics.js';
import { clearScene, buildSceneAsync } from '../scene/rebuild.js';
import { buildLayerButtons } from '../workspace/layer-buttons.js';
import { orb, camUpdate, setAutoCameraDone } from '../view/orbit.js';
import { dropAnalysisState } from '../analysis/smart-analysis.js';
import { renderStackManagerSidebar, showAnalysisSection } from '../workspace/stack-list.js';
import { updateEmptyState } from '../workspace/empty-state.js';
import { renderKilnTabs } from '../workspace/kiln-tabs.js';
import { syncLayoutControls } from '../workspace/settings-controls.js';

function setValue(id, value) {
  const el = document.getElementById(id);
  if (el) el.value = String(value);
}

// Kept as they are: the reading order, the orientation labels, the scheme,
// the opacities and switches, the gap and isolation modes, auto-fit, the
// bulk loader's slots and the last analysis and fleet results.
export function performNewKiln() {
  replaceStacks([makeStack(0)], 0);
  setAutoCameraDone(false);
  dropAnalysisState();
  display.minT = 0;
  display.maxT = 100;
  setValue('minT', 0);
  setValue('maxT', 100);
  // The pan stays as it was; the fit of the first build decides the rest.
  Object.assign(orb, { theta: Math.PI / 2, phi: 1.1, r: 60, px: 0, py: 0, pz: 0 });
  camUpdate();
  syncLayoutControls();
  document.getElementById('analysisResults')?.replaceChildren();
  const badge = document.getElementById('fbadge');
  if (badge) badge.style.display = 'none';
  buildLayerButtons();
  renderStackManagerSidebar();
  updateStats();
  showAnalysisSection();
  clearScene();
  updateEmptyState();
  setKilns([{ ...snapshotCurrentKiln(), name: 'Kiln 1' }], 0);
  renderKilnTabs();
  buildSceneAsync('NEW KILN');
}

function modal() {
  return document.getElementById('newKilnModal');
}

function hideModal() {
  const m = modal();
  if (m) m.style.display = 'none';
}

// Only the live kiln's readings decide whether to ask, though clearing
// discards the other tabs too.
export function wireNewWorkspaceButton() {
  document.getElementById('btnNewKiln')?.addEventListener('click', () => {
    if (!stacks.some((st) => st.data.length > 0)) {
      performNewKiln();
      return;
    }
    const m = modal();
    if (m) m.style.display = 'flex';
  });
}

// The confirmation's markup follows the page script, so it is wired at load.
export function wireNewWorkspaceConfirm() {
  const m = modal();
  if (!m) return;
  document.getElementById('newKilnCancel')?.addEventListener('click', hideModal);
  document.getElementById('newKilnConfirm')?.addEventListener('click', () => {
    hideModal();
    performNewKiln();
  });
  m.addEventListener('click', (e) => {
    if (e.target === m) hideModal();
  });
}

export function exposeNewWorkspace(target) {
  target.performNewKiln = performNewKiln;
}
