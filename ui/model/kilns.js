// Kilns and kiln snapshots. Only the active kiln is live; every kiln, the
// active one included, has an entry in the kiln list as a snapshot.
import { stacks, activeStackId, kilns, activeKilnId, setKilns, setActiveKilnId, replaceStacks } from './workspace.js';
import { makeStack, stackSnapshot, stackFromSnapshot } from './stack.js';
import { display, _kilnGlobals } from './display-settings.js';
import { mappingRecord } from './mapping.js';
import { BLANK_CAMERA, readStoredKiln } from './stored-kiln.js';
import { ORIENT_DEFAULTS } from './orient-labels.js';
import { hookSetter } from './hooks.js';

export { BLANK_CAMERA };

export const LAST_KILN_TEXT = 'Cannot close the last kiln.';

// What the kiln model needs from the layers above it, handed in by
// ui/startup.js: the orbit camera's and the orientation labels' readers (the
// view's), what follows a restore (controls, camera, panels and the rebuild),
// the tab bar's redraw and the warning when a close is refused. Without them
// (node tests, or before the view exists) a snapshot records the blank camera
// and the default labels, and nothing is redrawn.
const hooks = {
  readCamera: () => BLANK_CAMERA,
  readOrientLabels: () => ORIENT_DEFAULTS,
  restored: () => {},
  tabsChanged: () => {},
  refused: () => {},
};

export const setKilnHooks = hookSetter(hooks, 'kiln');

function cameraRecord() {
  const orb = hooks.readCamera();
  return { theta: orb.theta, phi: orb.phi, r: orb.r, px: orb.px, py: orb.py, pz: orb.pz };
}

export function snapshotCurrentKiln() {
  const entry = kilns[activeKilnId];
  return {
    name: entry ? entry.name : 'Kiln 1',
    stacks: stacks.map(stackSnapshot),
    activeStackId,
    globals: _kilnGlobals(),
    mapping: mappingRecord(),
    compass: { ...hooks.readOrientLabels() },
    camera: cameraRecord(),
  };
}

// At window load: one kiln, "Kiln 1", holding the live workspace.
export function initKilnList() {
  const first = snapshotCurrentKiln();
  first.name = 'Kiln 1';
  first.activeStackId = 0;
  setKilns([first], 0);
}

// A new kiln: one empty stack, the current display settings (so it starts
// with the current colour range, scheme, opacities and switches), the current
// reading order and labels, and the camera of a blank kiln.
export function blankKiln(name) {
  return {
    name,
    stacks: [stackSnapshot(makeStack(0))],
    activeStackId: 0,
    globals: _kilnGlobals(),
    mapping: mappingRecord(),
    compass: { ...hooks.readOrientLabels() },
    camera: { ...BLANK_CAMERA },
  };
}

// Makes a kiln snapshot the live kiln. Every stored value is checked; one that
// fails leaves the live value (the active stack index falls back to 0). The
// reading order and the orientation labels are page-wide and never taken from
// a kiln, nor is its name. The layer above then brings the camera, the
// controls and the panels in line and rebuilds the scene.
export function restoreKilnSnapshot(snap) {
  const live = { activeStackId: 0, globals: _kilnGlobals(), camera: cameraRecord() };
  const rec = readStoredKiln(snap, live);
  replaceStacks(rec.stacks.map(stackFromSnapshot), rec.activeStackId);
  Object.assign(display, rec.globals);
  hooks.restored(rec);
  return rec;
}

const isKilnIndex = (i) => Number.isInteger(i) && i >= 0 && i < kilns.length;

function storeLiveKiln() {
  kilns[activeKilnId] = snapshotCurrentKiln();
}

export function switchKiln(toId) {
  if (toId === activeKilnId || !isKilnIndex(toId)) return;
  storeLiveKiln();
  setActiveKilnId(toId);
  restoreKilnSnapshot(kilns[toId]);
  hooks.tabsChanged();
}

// Names are counted, not made unique: after a close a name can repeat.
export function addNewKiln() {
  storeLiveKiln();
  kilns.push(blankKiln('Kiln ' + (kilns.length + 1)));
  setActiveKilnId(kilns.length - 1);
  restoreKilnSnapshot(kilns[activeKilnId]);
  hooks.tabsChanged();
}

// The active index once the kiln at `closed` is gone: a kiln before the active
// one shifts it down; closing the active kiln makes the one before it active,
// or the new first kiln when the first was closed.
export function activeAfterClose(closed, active) {
  if (closed < active) return active - 1;
  if (closed === active) return active > 0 ? active - 1 : 0;
  return active;
}

// The active kiln is restored also when it stays the same: its fresh snapshot
// is made live again and its camera refit.
export function closeKiln(id) {
  if (kilns.length <= 1) {
    hooks.refused(LAST_KILN_TEXT);
    return;
  }
  if (!isKilnIndex(id)) return;
  storeLiveKiln();
  kilns.splice(id, 1);
  setActiveKilnId(activeAfterClose(id, activeKilnId));
  restoreKilnSnapshot(kilns[activeKilnId]);
  hooks.tabsChanged();
}

export function exposeKilns(target) {
  Object.assign(target, { snapshotCurrentKiln, restoreKilnSnapshot, switchKiln, addNewKiln, closeKiln });
}
