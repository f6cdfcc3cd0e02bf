// The orbit camera: drag, pan, wheel and the Reset button.

export function initOrbitControls() {}
export function wireResetButton() {}
export function camUpdate() {}
export function focusActiveStack() {}
