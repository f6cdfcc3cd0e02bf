// The orbit camera: drag, pan, wheel and the Reset button.

export function initOrbitControls() {}
export function wireResetButton() {}
export function camUpdate() {}
export function focusActiveStack() {}
// `autoCameraDone` false makes the next full scene build fit the camera.
export function setAutoCameraDone(done) {}
