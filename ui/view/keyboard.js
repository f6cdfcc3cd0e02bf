// Keyboard shortcuts of the 3D view: one key-down listener on the document and
// a table of keys. Typing in a field never triggers a shortcut.
import { S } from '../model/workspace.js';
import { openHeatmap, closeHeatmap, isHeatmapOpen, heatActiveLayer } from '../heatmap/heat-panel.js';

function toggleHeatmap() {
  console.log('Hotkey: H → Toggle heatmap');
  if (isHeatmapOpen()) closeHeatmap();
  else if (S().data.length > 0) openHeatmap(heatActiveLayer);
}

function barAbove(e) {
  e.preventDefault();
  if (isHeatmapOpen() && heatActiveLayer > 0) openHeatmap(heatActiveLayer - 1);
}

function barBelow(e) {
  e.preventDefault();
  if (isHeatmapOpen() && heatActiveLayer < S().nLayers - 1) openHeatmap(heatActiveLayer + 1);
}

// Key (as the event reports it) → action; each row is an independent test.
const KEYS = {
  h: toggleHeatmap,
  H: toggleHeatmap,
  ArrowUp: barAbove,
  ArrowLeft: barAbove,
  ArrowDown: barBelow,
  ArrowRight: barBelow,
  Escape: closeHeatmap,
};

function onKeyDown(e) {
  const tag = e.target && e.target.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA') return;
  const action = Object.prototype.hasOwnProperty.call(KEYS, e.key) ? KEYS[e.key] : null;
  if (action) action(e);
}

export function initKeyboardShortcuts() {
  document.addEventListener('keydown', onKeyDown);
}
