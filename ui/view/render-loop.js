// The render loop, run once per animation frame for the life of the page.

export function startRenderLoop() {}
