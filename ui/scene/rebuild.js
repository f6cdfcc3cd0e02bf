// The scene rebuild pipeline and its loading overlay.

export function initSceneRebuild() {}
