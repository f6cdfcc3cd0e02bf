// Picking cells and labels, and the hover tooltip.

// Full View: every value label of the active stack's shown bars.
export let _labelShowAll = false;

export function setLabelShowAll(on) {
  _labelShowAll = !!on;
}

export function initPicking() {}

// Hover test and cursor feedback, on every mouse move anywhere in the window.
export function doHover(e) {}

// Which value labels show; the second half of every camera placement.
export function applyValueLabelVisibility() {}
