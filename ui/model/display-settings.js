// The display settings: one set for every stack of the live kiln. Each kiln
// snapshot and project file keeps its own copy as `globals`.

export const DISPLAY_DEFAULTS = Object.freeze({
  minT: 0,
  maxT: 100,
  scheme: 'heat',
  fillAlpha: 1.0,
  edgeAlpha: 0.6,
  showVal: true,
  showEdge: true,
  showBox: true,
  showGap: true,
  showAnn: false,
  showOvenFloor: true,
  showCompass: true,
});

// Live values; modules read and write the fields of this record.
export const display = { ...DISPLAY_DEFAULTS };

// Orbit drag inversion: page-wide and never stored.
export const controls = { invertControlsX: false, invertControlsY: false };

export function resetDisplaySettings() {
  Object.assign(display, DISPLAY_DEFAULTS);
  controls.invertControlsX = false;
  controls.invertControlsY = false;
}

// The twelve settings as one record, in their fixed order.
export function _kilnGlobals() {
  const g = {};
  for (const k of Object.keys(DISPLAY_DEFAULTS)) g[k] = display[k];
  return g;
}
