// Keyboard shortcuts of the 3D view.

export function initKeyboardShortcuts() {}
