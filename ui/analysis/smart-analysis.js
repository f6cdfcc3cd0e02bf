// Smart analysis of the active stack against the target band.

export function wireSmartAnalysis() {}
