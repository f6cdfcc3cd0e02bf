// The settings window frame: open and close.

export function openSettings() {
  document.getElementById('settingsModal')?.classList.add('open');
  document.getElementById('settingsBackdrop')?.classList.add('open');
}

export function closeSettings() {
  document.getElementById('settingsModal')?.classList.remove('open');
  document.getElementById('settingsBackdrop')?.classList.remove('open');
}

// The Settings button calls whatever `openSettings` is on the page at the
// time of the click, so a wrapper installed later takes effect.
export function wireSettingsWindow() {
  window.openSettings = openSettings;
  window.closeSettings = closeSettings;
  document.getElementById('btnSettings')?.addEventListener('click', () => window.openSettings());
  document.getElementById('settingsClose')?.addEventListener('click', closeSettings);
  document.getElementById('settingsBackdrop')?.addEventListener('click', closeSettings);
}
