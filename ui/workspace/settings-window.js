// The settings window frame: open and close.

export function wireSettingsWindow() {}
