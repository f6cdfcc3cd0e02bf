// The project file: what a save writes, what an open refuses, and how the
// values of a file that opens are taken, defaulted or kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildProjectPayload, projectText, projectFileName, readProjectText, NOT_JSON_TEXT, NOT_PROJECT_TEXT,
} from '../../ui/model/project-file.js';
import { defaultKilnRecord } from '../../ui/model/stored-kiln.js';
import { makeStack, stackSnapshot } from '../../ui/model/stack.js';

function stack(i, data = [10 + i, 11.5, null, 14]) {
  const st = makeStack(i);
  st.data = data;
  return stackSnapshot(st);
}

// A live kiln whose settings all differ from the defaults.
function liveKiln(stacks = [stack(0), stack(1)]) {
  return {
    ...defaultKilnRecord(),
    name: 'Kiln 2',
    stacks,
    activeStackId: 1,
    globals: {
      minT: 6, maxT: 22, scheme: 'iron', fillAlpha: 0.5, edgeAlpha: 0.2, showVal: false, showEdge: false,
      showBox: false, showGap: false, showAnn: true, showOvenFloor: false, showCompass: false,
    },
    mapping: { mapLayerDir: 'bottomup', mapRowDir: 'backfront', mapReadOrder: 'layermajor', mapPosDir: 'rightleft' },
    compass: { top: 'Roof', bottom: 'Floor', left: 'West', right: 'East', front: 'Door', back: 'Fans' },
    camera: { theta: 0.3, phi: 0.7, r: 44, px: 1, py: 2, pz: 3 },
  };
}

const SAVED_AT = '2025-03-04T09:15:02.123Z';

function savedText(live = liveKiln(), kilns = [{ ...defaultKilnRecord(), name: 'Kiln 1' }, { name: 'Kiln 2' }, { ...defaultKilnRecord(), name: 'Third' }], active = 1) {
  return projectText(buildProjectPayload(live, kilns, active, SAVED_AT));
}

test('a save writes every key in order, two-space indented, the live kiln twice', () => {
  const text = savedText();
  const file = JSON.parse(text);
  assert.deepEqual(Object.keys(file), [
    '_format', '_version', 'savedAt', 'appVersion', 'stacks', 'activeStackId', 'globals', 'mapping', 'compass', 'camera',
    '_activeKilnId', '_kilns',
  ]);
  assert.equal(file._format, 'trnwl');
  assert.equal(file._version, 1);
  assert.equal(file.savedAt, SAVED_AT);
  assert.equal(file.appVersion, '1.40.0');
  assert.deepEqual(Object.keys(file.stacks[0]), [
    'id', 'name', 'color', 'notes', 'data', 'nLayers', 'nRows', 'nPos', 'barL', 'barW', 'barH', 'barGap', 'posX', 'posY', 'posZ', 'visibleLayers',
  ]);
  assert.deepEqual(Object.keys(file.globals), [
    'minT', 'maxT', 'scheme', 'fillAlpha', 'edgeAlpha', 'showVal', 'showEdge', 'showBox', 'showGap', 'showAnn', 'showOvenFloor', 'showCompass',
  ]);
  assert.equal(file._activeKilnId, 1);
  assert.equal(file._kilns.length, 3);
  assert.deepEqual(Object.keys(file._kilns[1]), ['name', 'stacks', 'activeStackId', 'globals', 'mapping', 'compass', 'camera']);
  // the active tab's entry is the live kiln under the tab's name
  const { _kilns: kilns, ...top } = file;
  for (const k of ['stacks', 'activeStackId', 'globals', 'mapping', 'compass', 'camera']) assert.deepEqual(kilns[1][k], top[k], k);
  assert.equal(kilns[1].name, 'Kiln 2');
  assert.equal(kilns[2].name, 'Third');
  assert.ok(text.startsWith('{\n  "_format": "trnwl",\n  "_version": 1,\n'));
  assert.ok(!text.includes('\r'));
  // a tab without a name is written as Kiln 1; non-finite readings as null
  const nameless = JSON.parse(savedText(liveKiln([stack(0, [NaN, 12, Infinity])]), [{}], 0));
  assert.equal(nameless._kilns[0].name, 'Kiln 1');
  assert.deepEqual(nameless.stacks[0].data, [null, 12, null]);
});

test('the proposed name keeps letters, digits, "_" and "-" of the active stack\'s name', () => {
  const cases = [
    ['Kiln A stack', 'Tarnwell_Kiln_A_stack_2025-03-04.trnwl'],
    ['a/b:c', 'Tarnwell_a_b_c_2025-03-04.trnwl'],
    ['../../etc/passwd', 'Tarnwell_______etc_passwd_2025-03-04.trnwl'],
    ['', 'Tarnwell_session_2025-03-04.trnwl'],
    ['Сушка 2 🌲', 'Tarnwell_______2___2025-03-04.trnwl'],
    ['north-2_b', 'Tarnwell_north-2_b_2025-03-04.trnwl'],
  ];
  for (const [name, want] of cases) assert.equal(projectFileName(name, '2025-03-04'), want, name);
});

test('what is not a project is refused with its message, and nothing is read from it', () => {
  const notJson = ['', '{', '{"_format": "trnwl",}', 'trnwl', '\u0000', '[[[['];
  for (const text of notJson) assert.deepEqual(readProjectText(text, liveKiln()), { ok: false, message: NOT_JSON_TEXT }, text);
  const good = JSON.parse(savedText());
  const notProject = [
    null, 12, 'trnwl', [], [good], true,
    { ...good, _format: 'TRNWL' }, { ...good, _format: undefined }, { ...good, _format: ['trnwl'] },
    { ...good, stacks: undefined }, { ...good, stacks: [] }, { ...good, stacks: {} }, { ...good, stacks: 'stacks' },
    { ...good, stacks: [good.stacks[0], null] }, { ...good, stacks: [[1, 2]] }, { ...good, stacks: [7] },
    { ...good, stacks: [good.stacks[0], 'Stack 2'] },
  ];
  for (const raw of notProject) {
    assert.deepEqual(readProjectText(JSON.stringify(raw), liveKiln()), { ok: false, message: NOT_PROJECT_TEXT }, JSON.stringify(raw)?.slice(0, 80));
  }
  // stacks only inherited, not the file's own: still no project
  assert.equal(readProjectText('{"_format":"trnwl","__proto__":{"stacks":[{}]}}', liveKiln()).ok, false);
});

const open = (file, live = liveKiln()) => {
  const r = readProjectText(JSON.stringify(file), live);
  assert.equal(r.ok, true, r.message);
  return r.workspace;
};

test('the open takes the file\'s values and fills the rest as the restore rules say', () => {
  const file = JSON.parse(savedText());
  // Three tabs, the second active: the tabs and the active one come back.
  let ws = open(file);
  assert.deepEqual(ws.kilns.map((k) => k.name), ['Kiln 1', 'Kiln 2', 'Third']);
  assert.equal(ws.activeKilnId, 1);
  assert.equal(ws.activeStackId, 1);
  assert.deepEqual(ws.stacks[0].data, [10, 11.5, null, 14]);

  // No kiln list, or an empty one: one kiln named after the active stack.
  for (const kilns of [undefined, [], {}, 'x', null]) {
    ws = open({ ...file, _kilns: kilns, activeStackId: 0 });
    assert.deepEqual(ws.kilns.map((k) => k.name), ['Stack 1']);
    assert.equal(ws.activeKilnId, 0);
    assert.deepEqual(ws.kilns[0].stacks, ws.stacks);
  }
  // An active stack that is not a valid index is the first, not the nearest.
  for (const id of [5, 2, -1, 0.5, '1', null, undefined]) assert.equal(open({ ...file, activeStackId: id }).activeStackId, 0, String(id));
  // An active kiln past the end is the last; a bad one the first.
  for (const [id, want] of [[7, 2], [2, 2], [-1, 0], [1.5, 0], ['1', 0], [undefined, 0]]) {
    assert.equal(open({ ...file, _activeKilnId: id }).activeKilnId, want, String(id));
  }
  // Stack ids are their positions.
  ws = open({ ...file, stacks: [{ ...file.stacks[0], id: 4 }, { ...file.stacks[1], id: 4 }] });
  assert.deepEqual(ws.stacks.map((s) => s.id), [0, 1]);
  // A gap of 0 stays 0; 0 bars means the default 10; a bad gap the default.
  ws = open({ ...file, stacks: [{ ...file.stacks[0], barGap: 0, nLayers: 0 }, { ...file.stacks[1], barGap: 9 }] });
  assert.equal(ws.stacks[0].barGap, 0);
  assert.equal(ws.stacks[0].nLayers, 10);
  assert.equal(ws.stacks[1].barGap, 0.5);
});

test('display settings, reading order, labels and camera absent or unusable keep the live ones', () => {
  const live = liveKiln();
  const file = JSON.parse(savedText(liveKiln()));
  file.globals = { minT: 9, scheme: 'constructor', fillAlpha: 7, showVal: true, showCompass: undefined };
  file.mapping = { mapLayerDir: 'topdown', mapRowDir: '', mapReadOrder: 'toString' };
  file.compass = { top: 'Up', front: '', back: 12 };
  file.camera = { theta: 2, phi: 'x', r: 1e9 };
  const ws = open(file, live);
  assert.deepEqual(ws.globals, { ...live.globals, minT: 9, showVal: true });
  assert.deepEqual(ws.mapping, { ...live.mapping, mapLayerDir: 'topdown' });
  assert.deepEqual(ws.compass, { ...live.compass, top: 'Up' });
  assert.deepEqual(ws.camera, { ...live.camera, theta: 2 });
  // every kiln entry is read too; one that is not a kiln is a blank kiln of its tab
  const withBad = open({ ...JSON.parse(savedText()), _kilns: [null, { name: 'B', stacks: [] }, [1], { stacks: [{ nLayers: 99 }] }] });
  assert.deepEqual(withBad.kilns.map((k) => k.name), ['Kiln 1', 'B', 'Kiln 3', 'Kiln 4']);
  for (const k of withBad.kilns) assert.equal(k.stacks.length, 1);
  assert.equal(withBad.kilns[3].stacks[0].nLayers, 10);
});

test('hostile keys are only keys', () => {
  const file = savedText().replace('{\n  "_format"', '{\n  "__proto__": { "polluted": 1, "stacks": [] },\n  "constructor": { "prototype": { "polluted": 2 } },\n  "_format"')
    .replace('"globals": {', '"globals": {\n    "__proto__": { "scheme": "heat" },');
  const r = readProjectText(file, liveKiln());
  assert.equal(r.ok, true);
  assert.equal(({}).polluted, undefined);
  assert.equal(Object.getPrototypeOf(r.workspace.globals), Object.prototype);
  assert.equal(r.workspace.globals.scheme, 'iron');
  assert.equal(r.workspace.stacks.length, 2);
});
