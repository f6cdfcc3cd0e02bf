// The report save window.

export function initReportSaveWindow() {}
