// What follows making a kiln live: the camera, every settings control, the
// analysis and the panels are brought in line with the restored kiln, and the
// scene is rebuilt behind the loading overlay.
import { updateStats } from '../model/statistics.js';
import { buildSceneAsync } from '../scene/rebuild.js';
import { buildLayerButtons } from './layer-buttons.js';
import { orb, camUpdate, setAutoCameraDone } from '../view/orbit.js';
import { dropAnalysisState } from '../analysis/smart-analysis.js';
import { syncDisplayControls, syncLayoutControls } from './settings-controls.js';
import { renderStackManagerSidebar, showAnalysisSection } from './stack-list.js';
import { updateEmptyState } from './empty-state.js';

export const CAMERA_KEYS = ['theta', 'phi', 'r', 'px', 'py', 'pz'];

// The panels and controls that follow a new set of stacks, with the analysis
// of the stacks that were replaced dropped. A kiln switch and a project open
// both end with it before their rebuild.
export function refreshAfterRestore() {
  syncLayoutControls();
  dropAnalysisState();
  document.getElementById('analysisResults')?.replaceChildren();
  buildLayerButtons();
  renderStackManagerSidebar();
  updateStats();
  showAnalysisSection();
  updateEmptyState();
}

// `rec`: the clean kiln record that was made live (ui/model/kilns.js). The
// next build refits distance and pivot to the active stack, so of the
// restored camera its angles remain.
export function applyRestoredKiln(rec) {
  setAutoCameraDone(false);
  syncDisplayControls();
  for (const k of CAMERA_KEYS) orb[k] = rec.camera[k];
  camUpdate();
  refreshAfterRestore();
  buildSceneAsync('KILN-SWITCH');
}
