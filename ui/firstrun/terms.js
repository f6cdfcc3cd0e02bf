// The first-run terms gate, the splash screen and the terms viewer.

export function wireTermsViewer() {}
export function runTermsGate() {}
