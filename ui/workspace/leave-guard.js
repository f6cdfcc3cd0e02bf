// Leaving the page in a plain web browser (reload, close, another address)
// throws the workspace away: with readings loaded the browser asks first.
// The desktop host keeps its page and closes only through its own window.
import { stacks, kilns, activeKilnId } from '../model/workspace.js';
import { getHostBridge } from '../projects/host-bridge.js';

const holds = (list) => Array.isArray(list) && list.some((st) => st && Array.isArray(st.data) && st.data.length > 0);

// The live kiln's readings, or those of any other kiln's snapshot.
export function workspaceHoldsReadings() {
  if (holds(stacks)) return true;
  return kilns.some((k, i) => i !== activeKilnId && k && holds(k.stacks));
}

function onBeforeUnload(e) {
  if (getHostBridge() !== null || !workspaceHoldsReadings()) return;
  e.preventDefault();
  // older engines ask only when a return value is set
  e.returnValue = '';
}

export function installLeaveGuard() {
  window.addEventListener('beforeunload', onBeforeUnload);
}
