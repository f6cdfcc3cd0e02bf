// Registries of the objects the scene build makes, found again by the in-place passes.

export function initSceneRegistries() {}
