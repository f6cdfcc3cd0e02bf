// PNG and CSV export.

export function wireExportButtons() {}
