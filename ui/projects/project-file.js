// Project file save and open: the header's Save and Open buttons, through the
// host's dialogs and file service in desktop mode, else a download and the
// hidden file input.
import { stacks, kilns, activeKilnId, S } from '../model/workspace.js';
import { snapshotCurrentKiln } from '../model/kilns.js';
import { buildProjectPayload, projectText, projectFileName } from '../model/project-file.js';
import { _localDateStr } from '../model/local-date.js';
import { showAppToast } from '../workspace/toast.js';
import { isDesktopMode, saveThroughHost, askOpenPath, getHostFs, baseName, errorText } from './host-bridge.js';
import { exportToast, savedFileToast, downloadWithFeedback } from './save-feedback.js';
import { applyProjectPayload } from './project-restore.js';
import { confirmDestructive } from './confirm-overlay.js';

// ---------------------------------------------------------------------------
// Save.

export function currentProjectText() {
  return projectText(buildProjectPayload(snapshotCurrentKiln(), kilns, activeKilnId));
}

export function currentProjectFileName() {
  return projectFileName(S().name, _localDateStr());
}

async function saveProject(btn) {
  const text = currentProjectText();
  const name = currentProjectFileName();
  if (isDesktopMode()) {
    const caption = btn.textContent;
    btn.textContent = 'Saving…';
    btn.disabled = true;
    let path = null;
    let failed = false;
    try {
      path = await saveThroughHost('project', name, (fs, p) => fs.writeTextFile(p, text));
    } catch (err) {
      failed = true;
      console.warn('Project save through the host failed; downloading it instead:', errorText(err));
    }
    btn.textContent = caption;
    btn.disabled = false;
    if (!failed) {
      if (path === null) return;
      exportToast(btn, '✓ Saved');
      savedFileToast(path);
      return;
    }
  }
  await downloadWithFeedback(btn, text, name, 'application/json', 'Project');
}

// ---------------------------------------------------------------------------
// Open.

async function openFromInput(input) {
  const file = input.files && input.files[0];
  if (!file) return;
  // Cleared first, so choosing the same file again is a new choice.
  input.value = '';
  let text;
  try {
    text = await file.text();
  } catch (err) {
    console.error('Could not read project file:', file.name, errorText(err));
    showAppToast(`Could not read ${file.name}.`, true);
    return;
  }
  applyProjectPayload(text, file.name);
}

function pickWithInput() {
  document.getElementById('loadProjectFile')?.click();
}

async function openThroughHost() {
  let path;
  let text;
  try {
    path = await askOpenPath('project');
    if (path === null) return;
    const fs = getHostFs();
    text = await fs.readTextFile(path);
  } catch (err) {
    console.warn('Project open through the host failed; using the file input instead:', errorText(err));
    pickWithInput();
    return;
  }
  applyProjectPayload(text, baseName(path));
}

const holdsReadings = (st) => st.data.length > 0;

const OPEN_WARNING = {
  title: 'Open Project?',
  lead: 'This will replace your current kiln data. Any unsaved changes will be ',
  strong: 'permanently lost',
  tail: '. This action cannot be undone.',
  note: 'Make sure you have saved your project before continuing.',
  confirm: 'Open Anyway',
};

async function openProject() {
  // Only the live kiln's readings are at stake here; other tabs are not asked about.
  if (stacks.some(holdsReadings) && !(await confirmDestructive(OPEN_WARNING))) return;
  if (isDesktopMode()) await openThroughHost();
  else pickWithInput();
}

export function wireProjectButtons() {
  const save = document.getElementById('btnSaveProject');
  save?.addEventListener('click', () => saveProject(save));
  document.getElementById('btnLoadProject')?.addEventListener('click', () => openProject());
  const input = document.getElementById('loadProjectFile');
  input?.addEventListener('change', () => openFromInput(input));
}
