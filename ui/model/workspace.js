// The live workspace: the stacks of the active kiln, the active stack, the
// kiln list, and the page-wide names that reach the active stack's fields.
import { makeStack } from './stack.js';
import { display, controls, _kilnGlobals } from './display-settings.js';

export let stacks = [makeStack(0)];
export let activeStackId = 0;
export let kilns = [];
export let activeKilnId = 0;
// While on, loading readings fits the bar count to the number of readings.
export let autoFitDims = true;

export function S() {
  return stacks[activeStackId];
}

// Replaces every stack at once (kiln restore, bulk loader, new workspace,
// project open); the caller refreshes the panels.
export function replaceStacks(list, activeId = 0) {
  if (!Array.isArray(list) || list.length === 0) throw new Error('the live kiln needs at least one stack');
  stacks = list;
  activeStackId = Math.min(Math.max(0, activeId | 0), list.length - 1);
}

export function setActiveStackId(id) {
  if (!Number.isInteger(id) || id < 0 || id >= stacks.length) throw new RangeError(`no stack at index ${id}`);
  activeStackId = id;
}

export function setKilns(list, activeId = 0) {
  kilns = list;
  activeKilnId = activeId;
}

export function setActiveKilnId(id) {
  activeKilnId = id;
}

export function setAutoFitDims(on) {
  autoFitDims = !!on;
}

export function initWorkspace() {
  stacks = [makeStack(0)];
  activeStackId = 0;
  autoFitDims = true;
  kilns = [];
  activeKilnId = 0;
}

// Fields of the active stack reachable under their own page-wide names.
export const ACTIVE_STACK_FIELDS = ['data', 'nLayers', 'nRows', 'nPos', 'barL', 'barW', 'barH', 'barGap', 'visibleLayers'];

// Defines the page-wide names on `target` (the window in the page). Every read
// and write goes to the stack that is active at that moment.
export function installWorkspaceGlobals(target) {
  const live = (get, set) => ({ get, set, configurable: true, enumerable: true });
  for (const f of ACTIVE_STACK_FIELDS) {
    Object.defineProperty(target, f, live(() => S()[f], (v) => { S()[f] = v; }));
  }
  Object.defineProperty(target, 'stacks', live(() => stacks, (v) => replaceStacks(v, activeStackId)));
  Object.defineProperty(target, 'activeStackId', live(() => activeStackId, (v) => setActiveStackId(v)));
  Object.defineProperty(target, 'kilns', live(() => kilns, (v) => { kilns = v; }));
  Object.defineProperty(target, 'activeKilnId', live(() => activeKilnId, (v) => { activeKilnId = v; }));
  Object.defineProperty(target, 'autoFitDims', live(() => autoFitDims, (v) => setAutoFitDims(v)));
  for (const k of Object.keys(controls)) {
    Object.defineProperty(target, k, live(() => controls[k], (v) => { controls[k] = !!v; }));
  }
  for (const k of Object.keys(display)) {
    Object.defineProperty(target, k, live(() => display[k], (v) => { display[k] = v; }));
  }
  target.S = S;
  target.makeStack = makeStack;
  target._kilnGlobals = _kilnGlobals;
}
