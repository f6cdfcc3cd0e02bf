// Layout and view controls of the settings window.
import { display } from '../model/display-settings.js';
import { recolorFast } from '../scene/recolor.js';

// An unusable Min % entry means 0; an unusable or zero Max % entry means 100.
export function readScaleEntry(text, fallback, zeroMeansFallback) {
  const v = parseFloat(text);
  if (!Number.isFinite(v)) return fallback;
  if (zeroMeansFallback && v === 0) return fallback;
  return v;
}

// The colour scale: Min %, Max % and the nine scheme buttons recolour in place.
function wireColourScale() {
  const minIn = document.getElementById('minT');
  const maxIn = document.getElementById('maxT');
  minIn?.addEventListener('change', () => {
    display.minT = readScaleEntry(minIn.value, 0, false);
    recolorFast();
  });
  maxIn?.addEventListener('change', () => {
    display.maxT = readScaleEntry(maxIn.value, 100, true);
    recolorFast();
  });
  const buttons = [...document.querySelectorAll('.sc[data-s]')];
  for (const btn of buttons) {
    btn.addEventListener('click', () => {
      for (const b of buttons) b.classList.remove('on');
      btn.classList.add('on');
      display.scheme = btn.dataset.s;
      recolorFast();
    });
  }
}

export function wireSettingsControls() {
  wireColourScale();
}

export function wireFloorAndInvertToggles() {}
