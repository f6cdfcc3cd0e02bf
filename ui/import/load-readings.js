// Loading a readings file into a stack: file input, drop zone, demo data and the format hint.

export function wireReadingsInput() {}
export function wireFormatHint() {}
