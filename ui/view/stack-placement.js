// Adding, deleting and focusing stacks.

export function wireStackControls() {}

// Adds a stack next to the active one on side `dir` ("left", "right",
// "front" or "back"); a click on a floor direction label calls it.
export function addStackInDir(dir) {}
