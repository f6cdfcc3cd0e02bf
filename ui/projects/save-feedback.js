// Feedback after a save: a short result text on the button that started it,
// and the saved-file toast that opens the file on a click.
import { showAppToast } from '../workspace/toast.js';
import { openWithDefaultApp, errorText } from './host-bridge.js';

export const FEEDBACK_OK = '#4ade80';
export const FEEDBACK_ERR = '#f87171';
export const FEEDBACK_MS = 2500;

// Shows `msg` on the button for 2.5 s with the button disabled, so the same
// save cannot start twice while its result shows. Callers that put a progress
// text on the button pass the real caption as `restoreText`.
export function exportToast(btnEl, msg, isErr = false, restoreText = null) {
  if (!btnEl) return;
  const text = restoreText !== null && restoreText !== undefined ? restoreText : btnEl.textContent;
  const color = btnEl.style.color;
  btnEl.textContent = msg;
  btnEl.style.color = isErr ? FEEDBACK_ERR : FEEDBACK_OK;
  btnEl.disabled = true;
  setTimeout(() => {
    btnEl.textContent = text;
    btnEl.style.color = color;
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

export function exposeSaveFeedback(target) {
  Object.assign(target, { exportToast, savedFileToast });
}
