// The fleet and facility reports.

export function wireFleetReport() {}
