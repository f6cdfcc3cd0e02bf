// Clearing the workspace and its confirmation.

export function wireNewWorkspaceButton() {}
export function wireNewWorkspaceConfirm() {}
