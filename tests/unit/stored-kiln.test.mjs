// The reader of a stored kiln: every value of the right type and range is
// taken, every other one gives the fallback's value (or, inside a stack, the
// stack default), and nothing makes it throw.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readStoredKiln, defaultKilnRecord, CAMERA_RANGES, STACK_COUNT_RANGES } from '../../ui/model/stored-kiln.js';
import { makeStack, stackSnapshot } from '../../ui/model/stack.js';
import { PHI_MIN, PHI_MAX, R_MIN, R_MAX } from '../../ui/view/orbit.js';
import { COUNT_LIMITS } from '../../ui/import/load-rules.js';

// A live kiln whose every value differs from the defaults, so a case shows
// which of the two it fell back to.
function liveKiln() {
  return {
    name: 'Kiln 7',
    stacks: [],
    activeStackId: 2,
    globals: {
      minT: 6, maxT: 22, scheme: 'iron', fillAlpha: 0.5, edgeAlpha: 0.2, showVal: false, showEdge: false,
      showBox: false, showGap: false, showAnn: true, showOvenFloor: false, showCompass: false,
    },
    mapping: { mapLayerDir: 'bottomup', mapRowDir: 'backfront', mapReadOrder: 'layermajor', mapPosDir: 'rightleft' },
    compass: { top: 'Roof', bottom: 'Floor', left: 'West', right: 'East', front: 'Door', back: 'Fans' },
    camera: { theta: 0.3, phi: 0.7, r: 44, px: 1, py: 2, pz: 3 },
  };
}

// A sound stored kiln of three stacks.
function storedKiln() {
  const stacks = [0, 1, 2].map((i) => {
    const st = makeStack(i);
    st.data = [10 + i, 11, 12.5];
    return stackSnapshot(st);
  });
  return {
    name: 'South',
    stacks,
    activeStackId: 1,
    globals: {
      minT: 8, maxT: 18, scheme: 'viridis', fillAlpha: 0.75, edgeAlpha: 0.4, showVal: true, showEdge: true,
      showBox: true, showGap: true, showAnn: false, showOvenFloor: true, showCompass: true,
    },
    mapping: { mapLayerDir: 'topdown', mapRowDir: 'frontback', mapReadOrder: 'colmajor', mapPosDir: 'leftright' },
    compass: { top: 'T', bottom: 'B', left: 'L', right: 'R', front: 'F', back: 'K' },
    camera: { theta: 1.5, phi: 1.2, r: 90, px: 4, py: 5, pz: 6 },
  };
}

const get = (rec, path) => path.split('.').reduce((o, k) => o[k], rec);
function withValue(path, value) {
  const rec = storedKiln();
  const keys = path.split('.');
  const last = keys.pop();
  const owner = keys.reduce((o, k) => o[k], rec);
  if (value === undefined) delete owner[last];
  else owner[last] = value;
  return rec;
}

const MISSING = undefined;
const HUGE = 1e300;
// [field, bad values]: each bad value gives the live value of that field.
const SETTING_CASES = [
  ['name', [MISSING, null, 42, '', ['South'], {}]],
  ['activeStackId', [MISSING, null, '1', 1.5, true, NaN]],
  ['globals.minT', [MISSING, null, '8', NaN, Infinity, -Infinity, true]],
  ['globals.maxT', [MISSING, null, '18', NaN, Infinity, {}]],
  ['globals.scheme', [MISSING, null, 3, 'nope', 'constructor', 'toString', '__proto__', 'HEAT']],
  ['globals.fillAlpha', [MISSING, null, '0.5', -0.5, 0, 0.04, 1.01, HUGE, NaN]],
  ['globals.edgeAlpha', [MISSING, null, '0.5', -0.01, 1.5, HUGE]],
  ['globals.showVal', [MISSING, null, 1, 'true', 0]],
  ['globals.showEdge', [MISSING, null, 'false']],
  ['globals.showBox', [MISSING, null, 1]],
  ['globals.showGap', [MISSING, null, {}]],
  ['globals.showAnn', [MISSING, null, 'yes']],
  ['globals.showOvenFloor', [MISSING, null, []]],
  ['globals.showCompass', [MISSING, null, 0]],
  ['mapping.mapLayerDir', [MISSING, null, 'sideways', 0]],
  ['mapping.mapRowDir', [MISSING, null, 'FRONTBACK']],
  ['mapping.mapReadOrder', [MISSING, null, 'hasOwnProperty', 2]],
  ['mapping.mapPosDir', [MISSING, null, '']],
  ...['top', 'bottom', 'left', 'right', 'front', 'back'].map((k) => [`compass.${k}`, [MISSING, null, '', 7, ['x']]]),
  ['camera.theta', [MISSING, null, '1', NaN, Infinity, HUGE, -HUGE]],
  ['camera.phi', [MISSING, null, -1, 0, 0.01, 3.2, HUGE, '1.1']],
  ['camera.r', [MISSING, null, -5, 0, 1.5, 801, HUGE, '60']],
  ...['px', 'py', 'pz'].map((k) => [`camera.${k}`, [MISSING, null, '0', NaN, Infinity, HUGE, -HUGE]]),
];

test('each stored setting of the wrong type or out of range gives the live value', () => {
  const live = liveKiln();
  for (const [path, values] of SETTING_CASES) {
    for (const value of values) {
      const out = readStoredKiln(withValue(path, value), live);
      const want = path === 'activeStackId' ? 2 : get(live, path);
      assert.deepEqual(get(out, path), want, `${path} = ${String(value)}`);
      // Nothing else moved.
      const sound = readStoredKiln(storedKiln(), live);
      for (const [other] of SETTING_CASES) {
        if (other !== path) assert.deepEqual(get(out, other), get(sound, other), `${other} beside ${path} = ${String(value)}`);
      }
    }
  }
});

test('sound stored values are taken as they are, the edges of each range included', () => {
  const live = liveKiln();
  const out = readStoredKiln(storedKiln(), live);
  const want = storedKiln();
  for (const k of ['name', 'activeStackId', 'globals', 'mapping', 'compass', 'camera']) assert.deepEqual(out[k], want[k], k);
  assert.deepEqual(Object.keys(out), ['name', 'stacks', 'activeStackId', 'globals', 'mapping', 'compass', 'camera']);
  const edges = [
    ['globals.fillAlpha', 0.05], ['globals.fillAlpha', 1], ['globals.edgeAlpha', 0], ['globals.edgeAlpha', 1],
    ['globals.minT', -40], ['globals.maxT', 250], ['globals.minT', 30.5],
    ['camera.phi', 0.05], ['camera.phi', Math.PI - 0.05], ['camera.r', 2], ['camera.r', 800],
    ['camera.theta', -12.5], ['camera.px', -300], ['globals.scheme', 'bluorg'],
  ];
  for (const [path, value] of edges) assert.equal(get(readStoredKiln(withValue(path, value), live), path), value, path);
});

test('the active stack index is a whole number clamped to the stacks present', () => {
  const live = liveKiln();
  for (const [value, want] of [[0, 0], [2, 2], [3, 2], [999999, 2], [-1, 0], [-1e9, 0], [1.5, 2], ['1', 2]]) {
    assert.equal(readStoredKiln(withValue('activeStackId', value), live).activeStackId, want, String(value));
  }
  // The live index is itself clamped to the stacks of the stored kiln.
  const one = withValue('activeStackId', undefined);
  one.stacks = one.stacks.slice(0, 1);
  assert.equal(readStoredKiln(one, live).activeStackId, 0);
});

test('a stack list that is missing, empty or not a list gives one fresh stack', () => {
  const fresh = [stackSnapshot(makeStack(0))];
  for (const value of [MISSING, null, [], {}, 'stacks', 3, { 0: storedKiln().stacks[0], length: 1 }]) {
    const out = readStoredKiln(withValue('stacks', value), liveKiln());
    assert.deepEqual(out.stacks, fresh, String(value));
    assert.equal(out.activeStackId, 0);
  }
});

const DEFAULT_STACK = stackSnapshot(makeStack(0));
// [field, bad values, value the stack takes]: a failing stack field takes the
// stack default of the stack-restore rule.
const STACK_CASES = [
  ['name', [MISSING, null, '', 5, ['a']], 'Stack 1'],
  ['color', [MISSING, null, '', 'red', '#12345', '#1234567', 'url(x)', 12], '#C84A0A'],
  ['notes', [MISSING, null, 4, {}], ''],
  ['data', [MISSING, null, 'abc', 12, {}], []],
  ['nLayers', [MISSING, null, 0, -3, 2.5, 51, HUGE, '12', NaN], 10],
  ['nRows', [MISSING, null, 0, -1, 7.25, 51, HUGE, '8'], 8],
  ['nPos', [MISSING, null, 0, -6, 0.5, 27, HUGE, '6'], 6],
  ['barL', [MISSING, null, 0, -24, HUGE, Infinity, '24'], 24],
  ['barW', [MISSING, null, 0, -6, HUGE, '6'], 6],
  ['barH', [MISSING, null, 0, -1, HUGE, NaN], 1],
  ['barGap', [MISSING, null, -0.5, 4.25, HUGE, '1', NaN], 0.5],
  ['posX', [MISSING, null, '3', NaN, Infinity, HUGE, -HUGE], 0],
  ['posY', [MISSING, null, HUGE, {}], 0],
  ['posZ', [MISSING, null, -HUGE, true], 0],
  ['visibleLayers', [MISSING, null, 'abc', 3, { 0: 1 }], []],
];

test('each failing field of a stored stack takes the stack default, the others stay', () => {
  for (const [field, values, want] of STACK_CASES) {
    for (const value of values) {
      const rec = storedKiln();
      const stored = { ...DEFAULT_STACK, name: 'North', color: '#3b82f6', notes: 'door', data: [1, 2], nLayers: 4, nRows: 3, nPos: 2,
        barL: 12, barW: 3, barH: 0.5, barGap: 1.25, posX: 9, posY: 8, posZ: 7, visibleLayers: [1] };
      if (value === undefined) delete stored[field];
      else stored[field] = value;
      rec.stacks = [stored];
      const out = readStoredKiln(rec, liveKiln()).stacks[0];
      assert.deepEqual(out[field], want, `${field} = ${String(value)}`);
      const kept = { ...stored, [field]: want };
      assert.deepEqual(out, kept, `the rest of the stack beside ${field} = ${String(value)}`);
    }
  }
});

test('stored stacks are renumbered by position and keep sound values, zero gap included', () => {
  const rec = storedKiln();
  rec.stacks[0].id = 5;
  rec.stacks[1] = null;
  rec.stacks[2] = { ...rec.stacks[2], id: 'x', barGap: 0, nLayers: 50, nRows: 50, nPos: 26, visibleLayers: [3, 1, 3, -1, 2.5, 49, 50, '4'] };
  const out = readStoredKiln(rec, liveKiln()).stacks;
  assert.deepEqual(out.map((s) => s.id), [0, 1, 2]);
  assert.equal(out[0].name, 'Stack 1');
  assert.deepEqual(out[1], stackSnapshot(makeStack(1)), 'an entry that is not a record is a fresh stack in its place');
  assert.deepEqual([out[2].barGap, out[2].nLayers, out[2].nRows, out[2].nPos], [0, 50, 50, 26]);
  assert.deepEqual(out[2].visibleLayers, [3, 1, 49], 'whole bar numbers in the first-hidden order, once each');
});

test('a clean reading list stays shared; anything but a reading becomes an empty cell', () => {
  const rec = storedKiln();
  const list = [12.5, null, 14];
  rec.stacks[0].data = list;
  rec.stacks[1].data = [12, '13', NaN, { v: 1 }, Infinity, null, 9];
  const out = readStoredKiln(rec, liveKiln()).stacks;
  assert.equal(out[0].data, list, 'not copied');
  assert.deepEqual(out[1].data, [12, null, null, null, null, null, 9]);
});

test('whatever the stored kiln or fallback is, the reader returns a whole record', () => {
  const defaults = defaultKilnRecord();
  for (const raw of [undefined, null, 0, 'kiln', [], [storedKiln()], () => 1, { stacks: [undefined, 7] }]) {
    for (const fallback of [undefined, null, 'x', {}, liveKiln()]) {
      const out = readStoredKiln(raw, fallback);
      assert.deepEqual(Object.keys(out), Object.keys(defaults));
      assert.ok(out.stacks.length >= 1);
      const fb = fallback && typeof fallback === 'object' ? fallback : {};
      assert.deepEqual(out.globals, fb.globals || defaults.globals);
      assert.deepEqual(out.camera, fb.camera || defaults.camera);
    }
  }
  // A fallback with holes is filled from the defaults.
  const partial = readStoredKiln({}, { name: 'Kiln 3', globals: { scheme: 'nope', minT: 4 }, camera: { r: 'far' } });
  assert.equal(partial.name, 'Kiln 3');
  assert.deepEqual([partial.globals.scheme, partial.globals.minT, partial.globals.maxT], ['heat', 4, 100]);
  assert.deepEqual(partial.camera, defaults.camera);
});

test('the ranges agree with what the view and the layout controls allow', () => {
  assert.deepEqual(CAMERA_RANGES.phi, [PHI_MIN, PHI_MAX]);
  assert.deepEqual(CAMERA_RANGES.r, [R_MIN, R_MAX]);
  for (const [k, [, max]] of Object.entries(STACK_COUNT_RANGES)) assert.equal(max, COUNT_LIMITS[k], k);
});
