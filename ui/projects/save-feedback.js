// Feedback after a save: a short result text on the button that started it,
// and the saved-file toast that opens the file on a click.
import { showAppToast } from '../workspace/toast.js';
import { openWithDefaultApp, errorText } from './host-bridge.js';
import { downloadText } from './downloads.js';
import { firstChars } from '../model/text-cut.js';

// The result's colour is a state class that the style sheet gives the
// success or error colour over any button look, hover included; the button's
// own inline colour is never touched, so it is there again afterwards.
const FEEDBACK_OK_CLASS = 'feedback-ok';
const FEEDBACK_ERR_CLASS = 'feedback-err';
export const FEEDBACK_MS = 2500;

// Shows `msg` on the button for 2.5 s with the button disabled, so the same
// save cannot start twice while its result shows. Callers that put a progress
// text on the button pass the real caption as `restoreText`.
export function exportToast(btnEl, msg, isErr = false, restoreText = null) {
  if (!btnEl) return;
  const text = restoreText !== null && restoreText !== undefined ? restoreText : btnEl.textContent;
  btnEl.textContent = msg;
  btnEl.classList.remove(FEEDBACK_OK_CLASS, FEEDBACK_ERR_CLASS);
  btnEl.classList.add(isErr ? FEEDBACK_ERR_CLASS : FEEDBACK_OK_CLASS);
  btnEl.disabled = true;
  setTimeout(() => {
    btnEl.textContent = text;
    btnEl.classList.remove(FEEDBACK_OK_CLASS, FEEDBACK_ERR_CLASS);
    btnEl.disabled = false;
  }, FEEDBACK_MS);
}

// The click action lasts as long as this toast: the shared toast's hide, or
// the next message, takes the handler and the pointer away.
export function savedFileToast(savedPath) {
  const area = document.getElementById('reportSaveToast');
  if (!area) return;
  showAppToast('File saved — click here to open it');
  const title = document.getElementById('reportToastTitle');
  if (title) title.textContent = 'Saved';
  area.style.cursor = 'pointer';
  area.onclick = () => {
    Promise.resolve()
      .then(() => openWithDefaultApp(savedPath))
      .catch((err) => console.warn('Could not open file:', errorText(err)));
  };
}

// The download fallback of a save, with its result on the button: "✓
// Downloaded" once the file is taken, or the host's reason when the desktop
// host refuses it. `what` names the save in the console ("CSV", "Project").
export async function downloadWithFeedback(btn, text, name, mime, what) {
  try {
    await downloadText(text, name, mime);
  } catch (err) {
    console.error(`${what} download refused:`, errorText(err));
    exportToast(btn, '✗ ' + firstChars(errorText(err), 30), true);
    return;
  }
  exportToast(btn, '✓ Downloaded');
}

export function exposeSaveFeedback(target) {
  Object.assign(target, { exportToast, savedFileToast });
}
