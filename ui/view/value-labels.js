// Which value labels show after every camera placement: Full View shows
// every label of the active stack's shown bars; before the first camera move
// after a build none shows; otherwise the focus scan shows the two bars
// around where the user looks.
import { S } from '../model/workspace.js';
import { display } from '../model/display-settings.js';
import { labelSprites } from '../scene/registries.js';
import { ghostIds } from '../scene/isolation.js';
import { focusBars } from './pick-rules.js';

// Full View: every value label of the active stack's shown bars.
export let _labelShowAll = false;
// True once the user moved the camera by a drag or the wheel since the last build.
export let _labelActive = false;

export function setLabelShowAll(on) {
  _labelShowAll = !!on;
}

export function setLabelActive(on) {
  _labelActive = !!on;
}

// Before every build: no value label shows until the next camera move.
export function hideValueLabelsUntilMove() {
  setLabelActive(false);
  setLabelShowAll(false);
}

// `lookAtY` is the height the camera looks at.
export function applyValueLabelVisibility(lookAtY) {
  if (!display.showVal || labelSprites.length === 0) return;
  const st = S();
  const ghost = !st || ghostIds.has(st.id);
  let bars = null;
  if (!_labelShowAll && _labelActive && st) bars = focusBars(st, lookAtY);
  const showAny = st && !ghost && (_labelShowAll || _labelActive);
  for (const sp of labelSprites) {
    const u = sp.userData;
    if (u.isStackLabel) continue;
    let show = false;
    if (showAny && u.stackId === st.id && !st.visibleLayers.has(u.layer - 1)) {
      show = _labelShowAll || u.layer - 1 === bars[0] || u.layer - 1 === bars[1];
    }
    if (sp.visible !== show) sp.visible = show;
    if (show && sp.material.opacity !== 1) sp.material.opacity = 1;
  }
}
