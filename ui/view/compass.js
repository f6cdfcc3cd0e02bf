// The compass overlay and the orientation labels.

export function wireCompassToggle() {}
export function initOrientLabels() {}
