// Adding, deleting and focusing stacks.

export function wireStackControls() {}
