// Stack activation and the stack list.

export function initStackListOps() {}
export function setActiveStack(id) {}
export function renderStackManagerSidebar() {}
export function showAnalysisSection() {}
