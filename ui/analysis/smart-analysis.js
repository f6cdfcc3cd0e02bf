// Smart analysis of the active stack against the target band.

export function wireSmartAnalysis() {}

// Loads, kiln switches and anything that replaces or renumbers the stacks
// drop the flags and empty the results panel.
export function dropAnalysisState() {}
