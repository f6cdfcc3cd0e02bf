// Value and stack labels, outlines, flags and the oven floor.

export function installRoundRectFallback() {}
