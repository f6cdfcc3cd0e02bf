// Kilns and kiln snapshots. Only the active kiln is live; every kiln, the
// active one included, has an entry in the kiln list as a snapshot.
import { stacks, activeStackId, kilns, activeKilnId, setKilns } from './workspace.js';
import { stackSnapshot } from './stack.js';
import { _kilnGlobals } from './display-settings.js';
import { mappingRecord } from './mapping.js';
// The orbit camera and the orientation labels belong to the view; they are
// read through their namespaces so a snapshot can be taken before they exist.
import * as orbit from '../view/orbit.js';
import * as compass from '../view/compass.js';

// The camera of a blank kiln.
export const BLANK_CAMERA = Object.freeze({ theta: Math.PI / 2, phi: 1.1, r: 60, px: 0, py: 0, pz: 0 });

function cameraRecord() {
  const orb = orbit.orb || BLANK_CAMERA;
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
    compass: { ...compass.orientLabels },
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
