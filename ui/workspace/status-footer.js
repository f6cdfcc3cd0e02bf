// The status footer line.

export function updateStackInfo() {}
