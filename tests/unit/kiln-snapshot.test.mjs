import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as ws from '../../ui/model/workspace.js';
import { makeStack } from '../../ui/model/stack.js';
import { snapshotCurrentKiln, initKilnList } from '../../ui/model/kilns.js';
import { mapping, initMappingDefaults } from '../../ui/model/mapping.js';
import { display, resetDisplaySettings } from '../../ui/model/display-settings.js';
import { stackInfoText } from '../../ui/workspace/status-footer.js';

test('a kiln snapshot records the live kiln in its field order, sharing the reading lists', () => {
  ws.initWorkspace();
  resetDisplaySettings();
  initMappingDefaults();
  const second = makeStack(1);
  second.data = [9, 10];
  ws.replaceStacks([ws.S(), second], 1);
  display.scheme = 'iron';
  mapping.mapRowDir = 'backfront';

  const snap = snapshotCurrentKiln();
  assert.deepEqual(Object.keys(snap), ['name', 'stacks', 'activeStackId', 'globals', 'mapping', 'compass', 'camera']);
  assert.equal(snap.name, 'Kiln 1', 'no entry yet');
  assert.equal(snap.activeStackId, 1);
  assert.equal(snap.stacks[1].data, second.data);
  assert.equal(snap.globals.scheme, 'iron');
  assert.deepEqual(snap.mapping, { mapLayerDir: 'topdown', mapRowDir: 'backfront', mapReadOrder: 'rowmajor', mapPosDir: 'leftright' });
  assert.deepEqual(Object.keys(snap.camera), ['theta', 'phi', 'r', 'px', 'py', 'pz']);

  // The first kiln: one entry named "Kiln 1" whose active stack is the first.
  initKilnList();
  assert.equal(ws.kilns.length, 1);
  assert.deepEqual([ws.kilns[0].name, ws.kilns[0].activeStackId, ws.activeKilnId], ['Kiln 1', 0, 0]);
  // A renamed entry names the next snapshot.
  ws.kilns[0].name = 'North <b>kiln</b>';
  assert.equal(snapshotCurrentKiln().name, 'North <b>kiln</b>');
  ws.initWorkspace();
  resetDisplaySettings();
  initMappingDefaults();
});

test('the status line counts the stacks and the loaded cells of the active stack', () => {
  ws.initWorkspace();
  assert.deepEqual(stackInfoText(), {
    footer: '1 stack · Active: Stack 1 · 10L × 8R × 6P = 480 pts (0 loaded)',
    total: 'Total: 480 readings (10L × 8R × 6P)',
  });
  ws.S().data = Array(500).fill(12);
  ws.replaceStacks([ws.S(), makeStack(1)], 0);
  assert.equal(stackInfoText().footer, '2 stacks · Active: Stack 1 · 10L × 8R × 6P = 480 pts (480 loaded)');
  ws.initWorkspace();
});

test('a restore takes checked values only and always leaves a live stack', async () => {
  const { restoreKilnSnapshot, setKilnHooks } = await import('../../ui/model/kilns.js');
  const restored = [];
  setKilnHooks({ restored: (rec) => restored.push(rec) });
  ws.initWorkspace();
  resetDisplaySettings();
  initMappingDefaults();
  display.scheme = 'iron';
  display.minT = 7;
  mapping.mapPosDir = 'rightleft';
  // [stored kiln, stack names after, active stack, scheme, minT]
  const cases = [
    [{ stacks: 'none', globals: { scheme: 'constructor', minT: '3' } }, ['Stack 1'], 0, 'iron', 7],
    [{ stacks: [], activeStackId: 4 }, ['Stack 1'], 0, 'iron', 7],
    [{ stacks: [{ name: 'A' }, { name: 'B' }], activeStackId: 9, globals: { scheme: 'cool', minT: 2 } }, ['A', 'B'], 1, 'cool', 2],
    [{ stacks: [{ name: 'A' }, { name: 'B' }], activeStackId: 1.5 }, ['A', 'B'], 0, 'cool', 2],
    [{ stacks: [{ name: 'A' }], mapping: { mapPosDir: 'leftright' }, globals: null }, ['A'], 0, 'cool', 2],
    [null, ['Stack 1'], 0, 'cool', 2],
  ];
  for (const [snap, names, active, scheme, minT] of cases) {
    restoreKilnSnapshot(snap);
    const label = JSON.stringify(snap);
    assert.deepEqual(ws.stacks.map((s) => s.name), names, label);
    assert.equal(ws.activeStackId, active, label);
    assert.equal(ws.S(), ws.stacks[active], label);
    assert.deepEqual([display.scheme, display.minT], [scheme, minT], label);
    assert.equal(mapping.mapPosDir, 'rightleft', 'the reading order is never taken from a kiln');
  }
  assert.equal(restored.length, cases.length, 'the layer above follows every restore');
  setKilnHooks({ restored: () => {} });
  ws.initWorkspace();
  resetDisplaySettings();
  initMappingDefaults();
});

test('switching stores the live kiln first; adding counts names; closing never leaves no kiln', async () => {
  const { initKilnList, switchKiln, addNewKiln, closeKiln, setKilnHooks, activeAfterClose } = await import('../../ui/model/kilns.js');
  const refused = [];
  let redraws = 0;
  setKilnHooks({ refused: (t) => refused.push(t), tabsChanged: () => { redraws++; } });
  ws.initWorkspace();
  resetDisplaySettings();
  initKilnList();
  ws.S().data = [12, 13];
  display.maxT = 30;
  addNewKiln();
  assert.deepEqual([ws.kilns.length, ws.activeKilnId, ws.kilns[1].name, ws.S().data.length, display.maxT], [2, 1, 'Kiln 2', 0, 30]);
  assert.deepEqual(ws.kilns[0].stacks[0].data, [12, 13], 'the kiln left behind was stored');
  switchKiln(0);
  assert.deepEqual(ws.S().data, [12, 13]);
  for (const bad of [0, 5, -1, 1.5, '1', null]) switchKiln(bad);
  assert.equal(ws.activeKilnId, 0, 'the active or a missing tab changes nothing');
  closeKiln(0);
  addNewKiln();
  assert.deepEqual(ws.kilns.map((k) => k.name), ['Kiln 2', 'Kiln 2'], 'names are counted, not made unique');
  closeKiln(1);
  closeKiln(0);
  assert.equal(ws.kilns.length, 1);
  assert.deepEqual(refused, ['Cannot close the last kiln.']);
  assert.equal(redraws, 5, 'every change of the list redraws the tabs; a refused close does not');
  // [closed, active] → new active index
  for (const [closed, active, want] of [[0, 2, 1], [1, 1, 0], [0, 0, 0], [2, 0, 0], [1, 2, 1], [2, 2, 1]]) {
    assert.equal(activeAfterClose(closed, active), want, `closing ${closed} with ${active} active`);
  }
  setKilnHooks({ refused: () => {}, tabsChanged: () => {} });
  ws.initWorkspace();
  resetDisplaySettings();
});
