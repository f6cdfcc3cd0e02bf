export const APP_VERSION = '1.40.0';

export function versionText() {
  return 'v' + APP_VERSION;
}

// The markup already carries these texts so they show before any script runs;
// this keeps them true to the constant.
export function showVersion(doc = document) {
  const vstr = versionText();
  const badge = doc.getElementById('hdrVersionBadge');
  if (badge) badge.textContent = vstr;
  for (const el of doc.querySelectorAll('.app-version')) el.textContent = vstr;
  doc.title = `Tarnwell ${vstr} — Vennacor LLC`;
}

export function registerVersionDisplay() {
  document.addEventListener('DOMContentLoaded', () => showVersion());
}
