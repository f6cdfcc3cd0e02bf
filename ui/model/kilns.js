// Kilns and kiln snapshots. Only the active kiln is live; every kiln, the
// active one included, has an entry in the kiln list as a snapshot.
import { stacks, activeStackId, kilns, activeKilnId, setKilns } from './workspace.js';
import { stackSnapshot } from './stack.js';
import { _kilnGlobals } from './display-settings.js';
import { mappingRecord } from './mapping.js';
import { BLANK_CAMERA } from './stored-kiln.js';
import { ORIENT_DEFAULTS } from './orient-labels.js';

export { BLANK_CAMERA };

// The orbit camera and the orientation labels belong to the view: ui/startup.js
// hands the model their readers. Without them (node tests, or before the view
// exists) a snapshot records the blank camera and the default labels.
const hooks = {
  readCamera: () => BLANK_CAMERA,
  readOrientLabels: () => ORIENT_DEFAULTS,
};

export function setKilnHooks(given) {
  for (const [k, fn] of Object.entries(given)) {
    if (!Object.prototype.hasOwnProperty.call(hooks, k)) throw new Error(`no kiln hook ${k}`);
    hooks[k] = fn;
  }
}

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

export function switchKiln(toId) {}
export function addNewKiln() {}
export function closeKiln(id) {}

export function exposeKilns(target) {
  Object.assign(target, { snapshotCurrentKiln, switchKiln, addNewKiln, closeKiln });
}
