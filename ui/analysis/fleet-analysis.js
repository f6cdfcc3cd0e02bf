// Fleet analysis: every loaded stack of the kiln graded side by side.

export function wireFleetAnalysis() {}
