// Layer visibility, the layer buttons and the all-bars buttons.

export function wireAllLayersButton() {}
export function wireLayerSectionButton() {}
export function buildLayerButtons() {}

// The visibility pass for one stack record.
export function applyLayerVisibilityFast(st) {}

// The gap pass, after new `barGap` values were written; ends with applyIsolate.
export function applyGapFast() {}
