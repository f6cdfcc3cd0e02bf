// The layer moisture report.

export function wireLayerReportButtons() {}
