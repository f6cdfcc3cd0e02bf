// The custom title bar and its window buttons.

export function wireTitleBar() {}
