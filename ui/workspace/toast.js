// The one shared toast area. Every writer cancels the pending hide first, so a
// new message always gets its full time on screen.

const SHOW_MS = 5000;
const FADE_MS = 500;
let hideTimer = null;
let fadeTimer = null;

export function cancelToastHide() {
  clearTimeout(hideTimer);
  clearTimeout(fadeTimer);
  hideTimer = fadeTimer = null;
}

// Shows the area fully opaque and hides it after `ms`, fading over the last half second.
export function scheduleToastHide(area, ms = SHOW_MS) {
  cancelToastHide();
  area.style.transition = '';
  area.style.opacity = '1';
  hideTimer = setTimeout(() => {
    area.style.transition = `opacity ${FADE_MS / 1000}s`;
    area.style.opacity = '0';
    fadeTimer = setTimeout(() => {
      area.style.display = 'none';
      area.style.transition = '';
      area.onclick = null;
      area.style.cursor = 'default';
    }, FADE_MS);
  }, ms);
}

const KINDS = {
  error: { color: '#f87171', title: 'Error', mark: '✗' },
  warn: { color: '#f59e0b', title: 'Warning', mark: '⚠' },
  success: { color: '#4ade80', title: 'Success', mark: '✓' },
};

// `isErr`: true or "error" for an error, "warn" for a warning, anything else success.
export function showAppToast(msg, isErr = false) {
  const area = document.getElementById('reportSaveToast');
  if (!area) {
    console.warn('[TRNWL] ' + msg);
    return;
  }
  const kind = isErr === true || isErr === 'error' ? KINDS.error : isErr === 'warn' ? KINDS.warn : KINDS.success;
  const icon = document.getElementById('reportToastIcon');
  const title = document.getElementById('reportToastTitle');
  const path = document.getElementById('reportToastPath');
  icon.textContent = kind.mark;
  icon.style.color = kind.color;
  title.textContent = kind.title;
  title.style.color = kind.color;
  path.textContent = String(msg);
  for (const hint of area.querySelectorAll('.toast-open-hint')) hint.remove();
  area.style.display = 'flex';
  area.style.cursor = 'default';
  area.onclick = null;
  scheduleToastHide(area);
}

export function exposeToast(target) {
  target.showAppToast = showAppToast;
}
