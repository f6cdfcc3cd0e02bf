// Stack activation and the stack list.

export function initStackListOps() {}
export function renderStackManagerSidebar() {}
