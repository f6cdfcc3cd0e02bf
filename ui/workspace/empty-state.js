// The empty-state card over the 3D view.

export function wireEmptyStateControls() {}
export function updateEmptyState() {}
