// The bulk loader: one readings file per slot, one stack per filled slot.

export function initBulkLoader() {}
export function wireBulkLoaderControls() {}
