// Colour schemes, the value-to-colour ramp and the legend.

export function initColorScale() {}
export function drawLegend() {}
export function recolorFast() {}
