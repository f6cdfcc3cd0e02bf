// Readings-file text into a stack.

// Loads readings-file `text` (file `name`) into the stack at index `targetId`.
export function loadCSVText(text, name, targetId) {}
