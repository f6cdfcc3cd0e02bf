// Adding a stack beside the active one, deleting the active stack and
// focusing the camera on it: the sidebar's "Oven Stacks" controls.
import { stacks, S, activeStackId, replaceStacks } from '../model/workspace.js';
import { makeStack, STACK_SPACING } from '../model/stack.js';
import { buildSceneAsync } from '../scene/rebuild.js';
import { dropStaleIsolation } from '../scene/isolation.js';
import { setActiveStack, showAnalysisSection } from './stack-list.js';
import { updateEmptyState } from './empty-state.js';
import { dropAnalysisState } from '../analysis/smart-analysis.js';
import { focusActiveStack, setAutoCameraDone } from '../view/orbit.js';

// Where a stack beside `ref` on side `dir` stands: right is +X, front is +Z.
// Null for a side that does not exist.
export function placeBeside(ref, dir) {
  const across = ref.barW + STACK_SPACING;
  const along = ref.barL + STACK_SPACING;
  const shift = { left: [-across, 0], right: [across, 0], front: [0, along], back: [0, -along] }[dir];
  if (!shift) return null;
  return { posX: ref.posX + shift[0], posY: ref.posY, posZ: ref.posZ + shift[1] };
}

// What a new stack takes over from the one it is placed beside.
const SHAPE_FIELDS = ['nLayers', 'nRows', 'nPos', 'barL', 'barW', 'barH', 'barGap'];

export function showAddStep(n) {
  const one = document.getElementById('addStep1');
  const two = document.getElementById('addStep2');
  if (one) one.style.display = n === 1 ? '' : 'none';
  if (two) {
    two.hidden = false;
    two.style.display = n === 2 ? 'block' : 'none';
  }
}

// Adds a stack next to the active one on side `dir` ("left", "right",
// "front" or "back"); a click on a floor direction label calls it. No test is
// made for a stack already standing there.
export function addStackInDir(dir) {
  const ref = S();
  const at = ref ? placeBeside(ref, dir) : null;
  if (!at) return;
  const st = makeStack(stacks.length);
  Object.assign(st, at);
  for (const k of SHAPE_FIELDS) st[k] = ref[k];
  stacks.push(st);
  setActiveStack(stacks.length - 1);
  showAddStep(1);
}

// Deletes the active stack at once; the last one left is replaced by a fresh
// empty stack. The others are renumbered to their places in the list.
export function deleteActiveStack() {
  if (stacks.length <= 1) {
    replaceStacks([makeStack(0)], 0);
    setAutoCameraDone(false);
    dropStaleIsolation();
    setActiveStack(0);
    showAddStep(1);
    showAnalysisSection();
    dropAnalysisState();
    buildSceneAsync('RESET');
    updateEmptyState();
    return;
  }
  const removed = activeStackId;
  stacks.splice(removed, 1);
  stacks.forEach((st, i) => { st.id = i; });
  dropStaleIsolation();
  setActiveStack(Math.max(0, removed - 1));
  showAddStep(1);
  dropAnalysisState();
  buildSceneAsync('UPDATING');
}

export function wireStackControls() {
  document.getElementById('btnAddStack')?.addEventListener('click', () => showAddStep(2));
  document.getElementById('addCancelBtn')?.addEventListener('click', () => showAddStep(1));
  for (const b of document.querySelectorAll('#addStep2 .dir-btn')) {
    b.addEventListener('click', () => addStackInDir(b.dataset.dir));
  }
  document.getElementById('btnRemoveStack')?.addEventListener('click', deleteActiveStack);
  document.getElementById('btnFocusStack')?.addEventListener('click', () => focusActiveStack());
  showAddStep(1);
  Object.assign(window, { addStackInDir, showAddStep });
}
