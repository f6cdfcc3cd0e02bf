// Stack isolation and its two toggles.

// The isolation mode (off at start) and the isolated stack: null for none.
// Isolation is in force only while the mode is on and a stack is set.
export let showIsolate = false;
export let _isolatedStackId = null;

export function setShowIsolate(on) {
  showIsolate = !!on;
}

export function setIsolatedStackId(id) {
  _isolatedStackId = id === null || id === undefined ? null : id;
}

export function wireIsolateToggles() {}

// The isolation pass over all stacks; the last step of every build, which
// also settles what hidden bars show through the visibility pass.
export function applyIsolate() {}
