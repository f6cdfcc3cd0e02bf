// The analysis report.

export function wireAnalysisReport() {}
