// The debug log: console output, errors and user actions as log lines, and
// the debug panel that lists them.

export function startDebugLogger() {}
