// The statistics panel of the active stack.

export function updateStats() {}
