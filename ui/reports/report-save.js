// The report save window.

export function initReportSaveWindow() {}

// The dark-or-print format picker, opened beside the control of event `evt`;
// the chosen format is handed to `onPick`.
export function showPdfPicker(evt, onPick) {}
