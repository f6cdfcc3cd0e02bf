// The two isolation toggles, the settings window's switch and the header's
// "ISOLATE" button, and the flip of the isolation mode they and the I key make.
import { stacks, S } from '../model/workspace.js';
import {
  showIsolate, setShowIsolate, setIsolatedStackId, applyIsolate, holdsReadings, exposeIsolation,
} from '../scene/isolation.js';

const ISOLATE_LOOK = {
  on: { text: 'ISOLATE ●', color: '#f97316', border: 'rgba(234,179,8,0.5)' },
  off: { text: 'ISOLATE ○', color: '#64748b', border: 'rgba(100,116,139,0.4)' },
};

function paintToggles() {
  document.getElementById('tIsolate')?.classList.toggle('on', showIsolate);
  const btn = document.getElementById('btnIsolate3D');
  if (!btn) return;
  const look = ISOLATE_LOOK[showIsolate ? 'on' : 'off'];
  btn.textContent = look.text;
  btn.style.color = look.color;
  btn.style.borderColor = look.border;
}

// Flips the isolation mode; on, it isolates the active stack when more than
// one stack holds readings.
export function _toggleIsolate() {
  setShowIsolate(!showIsolate);
  paintToggles();
  setIsolatedStackId(showIsolate && stacks.filter(holdsReadings).length > 1 ? S().id : null);
  applyIsolate();
}

export function wireIsolateToggles() {
  document.getElementById('tIsolate')?.addEventListener('click', _toggleIsolate);
  document.getElementById('btnIsolate3D')?.addEventListener('click', _toggleIsolate);
  paintToggles();
  exposeIsolation(window);
  window._toggleIsolate = _toggleIsolate;
}
