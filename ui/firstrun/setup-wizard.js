// The Zeva Zizo Ridov setup wizard.

export function initSetupWizard() {}
