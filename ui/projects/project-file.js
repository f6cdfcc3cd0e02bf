// Project file save and open.

export function wireProjectButtons() {}
