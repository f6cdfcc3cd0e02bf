// Value and stack labels, outlines, flags and the oven floor.
//
// The stage functions below are called by the scene build in its order; each
// receives the stack build record `sb` ({ st, active, geo, posDir, edgeGeo },
// see makeStackBuild in cells.js) and adds its objects, tagged, through
// addSceneObject(object, registries, stack list) of registries.js.

export function installRoundRectFallback() {}

// Floor stage, before the ghosts: plane, grid, border and direction labels
// under all stacks, with or without readings.
export function buildOvenFloor() {}

// Before the stack's cells: a tag for every bar that has at least one reading.
export function addLayerTags(sb) {}

// After each placed cell (`cell`: v, li, ri, pi, x, y, z, color, instIdx):
// its outline while the smart analysis flags it.
export function addSmartFlagOutline(sb, cell) {}

// After each bar li that has a reading: its outline (outlines shown), its
// divider (not the bottom bar) and its gap plane (gaps shown, not the bottom
// bar, the stack's gap above 0); the build checks those conditions.
export function addLayerOutline(sb, li) {}
export function addDivider(sb, li) {}
export function addGapPlane(sb, li) {}

// After the stack's bars: name label, bounding box, MIN/MAX markers (extremes shown).
export function addNameLabel(sb) {}
export function addBoundingBox(sb) {}
export function addMinMaxMarkers(sb) {}
