// Web links go to the default browser when the host is present.

export function installLinkHandler() {}
