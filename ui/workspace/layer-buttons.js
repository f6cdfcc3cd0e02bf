// The sidebar's layer buttons, its "⊞ All" and the header's "⊞ All Layers":
// which bars of a stack are hidden, and the heatmap from a bar's button.
import { stacks, S } from '../model/workspace.js';
import { hasHiddenBar } from '../model/stack.js';
import { buildSceneAsync } from '../scene/rebuild.js';
import { toggleBar, applyLayerVisibilityFast } from '../scene/layer-visibility.js';
import { applyGapFast } from '../scene/gap.js';
import { openHeatmap } from '../heatmap/heat-panel.js';

// The heatmap's opener under its page-wide name when the page has one, so a
// later panel takes the call.
export function openBarHeatmap(li) {
  const open = typeof window.openHeatmap === 'function' ? window.openHeatmap : openHeatmap;
  open(li);
}

// ---------------------------------------------------------------------------
// Layer buttons.
function layerButton(st, i) {
  const btn = document.createElement('button');
  btn.type = 'button';
  const hidden = st.visibleLayers.has(i);
  btn.className = hidden ? 'lbtn' : 'lbtn on';
  btn.textContent = 'L' + (i + 1);
  btn.title = 'Layer ' + (i + 1) + ' — click to hide/show · double-click for 2D heatmap';
  if (hidden) {
    btn.style.textDecoration = 'line-through';
    btn.style.opacity = '0.45';
  }
  btn.addEventListener('click', () => {
    toggleBar(st, i);
    buildLayerButtons();
    applyLayerVisibilityFast(st);
  });
  btn.addEventListener('dblclick', (e) => {
    e.stopPropagation();
    openBarHeatmap(i);
  });
  return btn;
}

export function buildLayerButtons() {
  const box = document.getElementById('layerBtns');
  const st = S();
  if (!box || !st) return;
  const anyHidden = hasHiddenBar(st);
  const badge = document.getElementById('layerFilterBadge');
  if (badge) {
    badge.hidden = !anyHidden;
    badge.style.display = anyHidden ? 'inline' : 'none';
  }
  const all = document.getElementById('btnAllLayers');
  if (all) {
    all.style.color = anyHidden ? 'var(--accent2)' : '';
    all.style.borderColor = anyHidden ? 'var(--accent)' : '';
  }
  const buttons = [];
  for (let i = 0; i < st.nLayers; i++) buttons.push(layerButton(st, i));
  box.replaceChildren(...buttons);
}

// "⊞ All" of the Layer Visibility section: the active stack only, in place.
export function toggleAllLayersOfActive() {
  const st = S();
  if (hasHiddenBar(st)) st.visibleLayers.clear();
  else for (let i = 0; i < st.nLayers; i++) st.visibleLayers.add(i);
  buildLayerButtons();
  applyLayerVisibilityFast(st);
}

// "⊞ All Layers" of the header: every stack, with or without readings; rebuilds.
export function toggleAllLayersOfAll() {
  const anyHidden = stacks.some(hasHiddenBar);
  for (const st of stacks) {
    if (anyHidden) st.visibleLayers.clear();
    else for (let i = 0; i < st.nLayers; i++) st.visibleLayers.add(i);
  }
  buildLayerButtons();
  buildSceneAsync('ALL LAYERS');
}

export function wireAllLayersButton() {
  document.getElementById('btnAll')?.addEventListener('click', toggleAllLayersOfAll);
}

export function wireLayerSectionButton() {
  document.getElementById('btnAllLayers')?.addEventListener('click', toggleAllLayersOfActive);
  window.buildLayerButtons = buildLayerButtons;
  window.applyLayerVisibilityFast = applyLayerVisibilityFast;
  window.applyGapFast = applyGapFast;
}
