// The settings onboarding banner: points a first-time operator at the
// Settings window, with the Settings button pulsing, until they open it or
// say they have seen it.
import { openSettings as openSettingsWindow } from '../workspace/settings-window.js';
import { storageGet, storageSet } from './storage.js';

export const SEEN_KEY = 'tarnwell_settings_seen_v3';

function hideBanner() {
  document.getElementById('onboardBanner')?.classList.remove('show');
  document.getElementById('btnSettings')?.classList.remove('settings-pulse');
}

function markSeen() {
  // With storage unavailable the banner comes back at the next start.
  storageSet(SEEN_KEY, '1');
  hideBanner();
}

// Once, while the page script runs, after the first panel refreshes.
export function initOnboardingBanner() {
  const banner = document.getElementById('onboardBanner');
  if (!banner) return;
  const seen = storageGet(SEEN_KEY);
  if (seen !== null && seen !== '') return;
  banner.classList.add('show');
  document.getElementById('btnSettings')?.classList.add('settings-pulse');
  document.getElementById('onboardDismiss')?.addEventListener('click', markSeen);
  document.getElementById('onboardRemind')?.addEventListener('click', hideBanner);
  // The Settings button calls whatever `openSettings` is current, so every
  // way of opening the window from now on marks the banner as dealt with.
  const open = typeof window.openSettings === 'function' ? window.openSettings : openSettingsWindow;
  window.openSettings = function openSettings() {
    markSeen();
    open();
  };
}
