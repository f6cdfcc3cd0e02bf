// Opening a project: the file's text is read and checked as a whole first
// (ui/model/project-file.js); only a file that passes replaces the workspace,
// and then in one piece.
import { stacks, replaceStacks, setKilns } from '../model/workspace.js';
import { stackFromSnapshot } from '../model/stack.js';
import { display } from '../model/display-settings.js';
import { snapshotCurrentKiln } from '../model/kilns.js';
import { takeMappingValues, applyMappingToUI, saveMappingSettings } from '../model/mapping.js';
import { ORIENT_KEYS } from '../model/orient-labels.js';
import { readProjectText } from '../model/project-file.js';
import { buildSceneAsync } from '../scene/rebuild.js';
import { orb, camUpdate, setAutoCameraDone } from '../view/orbit.js';
import { orientLabels, saveOrientLabels, showOrientLabelInputs } from '../view/compass.js';
import { showAppToast } from '../workspace/toast.js';
import { syncDisplayControls } from '../workspace/settings-controls.js';
import { CAMERA_KEYS, refreshAfterRestore } from '../workspace/kiln-restore.js';
import { renderKilnTabs } from '../workspace/kiln-tabs.js';

// Makes a checked workspace live. Every value in it has been read and checked
// already, so from the first assignment on nothing here can refuse it.
function restoreWorkspace(ws) {
  replaceStacks(ws.stacks.map(stackFromSnapshot), ws.activeStackId);
  setAutoCameraDone(false);
  for (const [k, v] of Object.entries(ws.globals)) display[k] = v;
  takeMappingValues(ws.mapping);
  for (const k of ORIENT_KEYS) orientLabels[k] = ws.compass[k];
  for (const k of CAMERA_KEYS) orb[k] = ws.camera[k];

  // The active kiln's tab holds the live kiln just restored, under the
  // file's name for it; the other tabs hold what the file gave them.
  const list = ws.kilns.slice();
  setKilns(list, ws.activeKilnId);
  list[ws.activeKilnId] = { ...snapshotCurrentKiln(), name: ws.kilns[ws.activeKilnId].name };

  syncDisplayControls();
  applyMappingToUI();
  saveMappingSettings();
  showOrientLabelInputs();
  saveOrientLabels();
  camUpdate();
  refreshAfterRestore();
  renderKilnTabs();
  buildSceneAsync('LOADING');
}

// The file's text and its base name. A file that is not a project changes
// nothing and says why, naming the file.
export function applyProjectPayload(jsonText, fname) {
  const name = fname || 'unknown';
  const result = readProjectText(jsonText, snapshotCurrentKiln());
  if (!result.ok) {
    showAppToast(`${result.message} (${name})`, true);
    return false;
  }
  restoreWorkspace(result.workspace);
  console.log(`Project loaded: ${name} — ${stacks.length} stacks, ${result.workspace.kilns.length} kiln(s)`);
  return true;
}

export function exposeProjectRestore(target) {
  target.applyProjectPayload = applyProjectPayload;
}
