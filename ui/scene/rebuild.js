// The scene rebuild pipeline and its loading overlay.

export function initSceneRebuild() {}
export function buildScene() {}
export function buildSceneAsync(caption) {}
export function buildSceneDebounced(caption, delay) {}
