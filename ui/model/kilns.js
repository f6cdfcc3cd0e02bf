// Kilns and kiln snapshots.

export function initKilnList() {}
