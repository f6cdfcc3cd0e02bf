import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeStack, stackSnapshot, stackFromSnapshot, hasHiddenBar, STACK_COLORS, POSNAMES } from '../../ui/model/stack.js';
import * as ws from '../../ui/model/workspace.js';
import { _kilnGlobals, display, resetDisplaySettings } from '../../ui/model/display-settings.js';

test('a new stack takes its name and colour from its id', () => {
  const cases = [[0, 'Stack 1', '#C84A0A'], [1, 'Stack 2', '#3b82f6'], [7, 'Stack 8', '#84cc16'], [8, 'Stack 9', '#C84A0A'], [15, 'Stack 16', '#84cc16']];
  for (const [id, name, color] of cases) {
    const st = makeStack(id);
    assert.deepEqual([st.id, st.name, st.color], [id, name, color]);
  }
  const st = makeStack(0);
  assert.deepEqual(
    [st.nLayers, st.nRows, st.nPos, st.barL, st.barW, st.barH, st.barGap, st.posX, st.posY, st.posZ, st.notes],
    [10, 8, 6, 24, 6, 1, 0.5, 0, 0, 0, '']);
  assert.deepEqual(Object.keys(st), ['id', 'name', 'color', 'data', 'nLayers', 'nRows', 'nPos', 'barL', 'barW', 'barH',
    'barGap', 'posX', 'posY', 'posZ', 'notes', 'visibleLayers', 'meshes', 'edges', 'outlines', 'labels', 'anns', 'gaps']);
  assert.equal(STACK_COLORS.length, 8);
  assert.equal(POSNAMES.join(''), 'ABCDEFGHIJKL');
});

test('the stored form keeps the persistent fields in file order and shares the reading list', () => {
  const st = makeStack(2);
  st.data = [10, 11.5, 12];
  st.notes = 'north door';
  st.visibleLayers.add(3);
  st.visibleLayers.add(1);
  st.meshes.push({});
  const snap = stackSnapshot(st);
  assert.deepEqual(Object.keys(snap), ['id', 'name', 'color', 'notes', 'data', 'nLayers', 'nRows', 'nPos', 'barL', 'barW',
    'barH', 'barGap', 'posX', 'posY', 'posZ', 'visibleLayers']);
  assert.equal(snap.data, st.data, 'the list itself, not a copy');
  assert.deepEqual(snap.visibleLayers, [3, 1], 'hidden bars in the order they were hidden');
  assert.equal(JSON.stringify(snap).includes('meshes'), false);
  // a round trip gives the same stored form
  assert.deepEqual(stackSnapshot(stackFromSnapshot(JSON.parse(JSON.stringify(snap)))), JSON.parse(JSON.stringify(snap)));
});

test('a stack has a hidden bar only when its hidden set names one of its own bars', () => {
  const cases = [
    [10, [], false],
    [10, [10, 11], false],
    [10, [9], true],
    [10, [0, 10], true],
    [1, [0], true],
    [1, [1], false],
  ];
  for (const [nLayers, hidden, expected] of cases) {
    const st = Object.assign(makeStack(0), { nLayers, visibleLayers: new Set(hidden) });
    assert.equal(hasHiddenBar(st), expected, `${nLayers} bars, hidden ${hidden}`);
  }
});

test('restoring a stored stack: each field falls back by its own rule', () => {
  const base = { id: 1, name: 'Kiln A north', color: '#10b981', notes: 'n', data: [1, 2], nLayers: 4, nRows: 3, nPos: 2,
    barL: 20, barW: 5, barH: 2, barGap: 1.5, posX: 10, posY: 2, posZ: -30, visibleLayers: [2, 0] };
  const cases = [
    ['gap 0 is kept', { barGap: 0 }, (st) => st.barGap, 0],
    ['absent gap takes 0.5', { barGap: undefined }, (st) => st.barGap, 0.5],
    ['a gap that is not a number takes 0.5', { barGap: 'wide' }, (st) => st.barGap, 0.5],
    ['zero layers take 10', { nLayers: 0 }, (st) => st.nLayers, 10],
    ['missing layers take 10', { nLayers: undefined }, (st) => st.nLayers, 10],
    ['null rows take 8', { nRows: null }, (st) => st.nRows, 8],
    ['zero positions take 6', { nPos: 0 }, (st) => st.nPos, 6],
    ['zero bar length takes 24', { barL: 0 }, (st) => st.barL, 24],
    ['missing bar height takes 1', { barH: undefined }, (st) => st.barH, 1],
    ['missing posX takes 0', { posX: undefined }, (st) => st.posX, 0],
    ['null posZ takes 0', { posZ: null }, (st) => st.posZ, 0],
    ['data that is not a list gives an empty list', { data: { 0: 5 } }, (st) => st.data, []],
    ['missing data gives an empty list', { data: undefined }, (st) => st.data, []],
    ['empty name keeps the default', { name: '' }, (st) => st.name, 'Stack 2'],
    ['empty colour keeps the default', { color: '' }, (st) => st.color, '#3b82f6'],
    ['missing notes give ""', { notes: undefined }, (st) => st.notes, ''],
    ['hidden bars that are not a list give an empty set', { visibleLayers: 'all' }, (st) => [...st.visibleLayers], []],
    ['hidden bars keep their insertion order', {}, (st) => [...st.visibleLayers], [2, 0]],
    ['counts are taken', {}, (st) => [st.nLayers, st.nRows, st.nPos, st.barL, st.barW, st.barH], [4, 3, 2, 20, 5, 2]],
    ['position is taken', {}, (st) => [st.posX, st.posY, st.posZ], [10, 2, -30]],
  ];
  for (const [what, change, get, expected] of cases) {
    const snap = { ...base };
    for (const [k, v] of Object.entries(change)) {
      if (v === undefined) delete snap[k];
      else snap[k] = v;
    }
    assert.deepEqual(get(stackFromSnapshot(snap)), expected, what);
  }
  const list = [7, 8, 9];
  assert.equal(stackFromSnapshot({ ...base, data: list }).data, list, 'the stored list is taken over, not copied');
  assert.equal(stackFromSnapshot(base).meshes.length, 0);
});

test('the page-wide names always reach the stack active at that moment', () => {
  const g = {};
  ws.installWorkspaceGlobals(g);
  ws.initWorkspace();
  const second = makeStack(1);
  second.nLayers = 3;
  ws.replaceStacks([ws.S(), second], 0);
  assert.equal(g.nLayers, 10);
  ws.setActiveStackId(1);
  assert.equal(g.nLayers, 3, 'a read after the change sees the new active stack');
  g.nRows = 12;
  g.data = [5, 6];
  assert.equal(second.nRows, 12);
  assert.deepEqual(second.data, [5, 6]);
  assert.equal(ws.stacks[0].nRows, 8, 'the other stack is untouched');
  assert.equal(g.S(), second);
  assert.equal(g.stacks, ws.stacks);
  assert.equal(g.activeStackId, 1);
  assert.throws(() => ws.setActiveStackId(2), RangeError);
  assert.throws(() => ws.replaceStacks([]), /at least one stack/);
  ws.initWorkspace();
  assert.equal(ws.stacks.length, 1);
  assert.equal(g.nRows, 8);
});

test('display settings as one record in their fixed order', () => {
  resetDisplaySettings();
  display.minT = 7;
  display.scheme = 'iron';
  assert.deepEqual(_kilnGlobals(), { minT: 7, maxT: 100, scheme: 'iron', fillAlpha: 1, edgeAlpha: 0.6, showVal: true,
    showEdge: true, showBox: true, showGap: true, showAnn: false, showOvenFloor: true, showCompass: true });
  assert.deepEqual(Object.keys(_kilnGlobals()), ['minT', 'maxT', 'scheme', 'fillAlpha', 'edgeAlpha', 'showVal', 'showEdge',
    'showBox', 'showGap', 'showAnn', 'showOvenFloor', 'showCompass']);
  const g = _kilnGlobals();
  g.minT = 99;
  assert.equal(display.minT, 7, 'the record is a copy');
  resetDisplaySettings();
});
