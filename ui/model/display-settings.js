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

// Page-wide and never stored: the orbit drag inversion, and whether a gap
// change applies to every stack (on) or to the active stack only.
export const CONTROL_DEFAULTS = Object.freeze({ invertControlsX: false, invertControlsY: false, gapGlobal: true });
export const controls = { ...CONTROL_DEFAULTS };

export function resetDisplaySettings() {
  Object.assign(display, DISPLAY_DEFAULTS);
  Object.assign(controls, CONTROL_DEFAULTS);
}

// The twelve settings as one record, in their fixed order.
export function _kilnGlobals() {
  const g = {};
  for (const k of Object.keys(DISPLAY_DEFAULTS)) g[k] = display[k];
  return g;
}
