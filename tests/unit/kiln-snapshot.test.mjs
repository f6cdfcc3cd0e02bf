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
