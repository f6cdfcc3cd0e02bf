// The fleet and facility reports.

export function wireFleetReport() {}

// The facility report over every kiln tab.
export function exportMultiKilnReport() {}
