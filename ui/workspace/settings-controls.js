// Layout and view controls of the settings window.

export function wireSettingsControls() {}
export function wireFloorAndInvertToggles() {}
