// Stack isolation and its two toggles.

export function wireIsolateToggles() {}

// The isolation pass over all stacks; the last step of every build, which
// also settles what hidden bars show through the visibility pass.
export function applyIsolate() {}
