// Stack isolation and its two toggles.

export function wireIsolateToggles() {}
