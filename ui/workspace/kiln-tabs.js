// The kiln tab bar.

export function renderKilnTabs() {}
