// Picking cells and labels, and the hover tooltip.

export function initPicking() {}
