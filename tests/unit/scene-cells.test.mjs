// Stack geometry, cell placement and slot counting of the scene build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeStack } from '../../ui/model/stack.js';
import { mapping, initMappingDefaults } from '../../ui/model/mapping.js';
import {
  stackGeometry, cellCentre, shownScale, instanceScale, barCells, countSlots, posName, valueText, labelInk,
} from '../../ui/scene/cells.js';
import { cutText } from '../../ui/model/text-cut.js';

const close = (a, b, msg) => assert.ok(Math.abs(a - b) < 1e-9, `${msg}: ${a} != ${b}`);

function stackWith(n, fields = {}) {
  const st = Object.assign(makeStack(0), fields);
  st.data = Array.from({ length: n }, (_, i) => 10 + (i % 7));
  return st;
}

test('the default stack: cell sizes, bar step, height and top bar centre', () => {
  const g = stackGeometry(makeStack(0));
  assert.deepEqual(g, { cw: 1, cl: 3, ch: 1, step: 1.5, totalH: 14.5, yTop: 6.75 });
});

test('cell centres in both position directions, with the front row on +Z and bar 0 on top', () => {
  const origin = makeStack(0);
  const moved = Object.assign(makeStack(1), { posX: 10, posY: 2, posZ: -5, nPos: 4, barGap: 0 });
  const cases = [
    // stack, li, ri, pi, direction, x, y, z
    [origin, 0, 0, 0, 'leftright', -2.5, 6.75, 10.5],
    [origin, 0, 0, 0, 'rightleft', 2.5, 6.75, 10.5],
    [origin, 9, 7, 5, 'leftright', 2.5, -6.75, -10.5],
    [origin, 9, 7, 5, 'rightleft', -2.5, -6.75, -10.5],
    [origin, 4, 3, 2, 'leftright', -0.5, 0.75, 1.5],
    // 4 positions of 1.5, no gap: the top bar's centre lies 4.5 above posY
    [moved, 0, 0, 0, 'leftright', 7.75, 6.5, 5.5],
    [moved, 0, 0, 3, 'rightleft', 7.75, 6.5, 5.5],
    [moved, 9, 0, 3, 'leftright', 12.25, -2.5, 5.5],
  ];
  for (const [st, li, ri, pi, dir, x, y, z] of cases) {
    const c = cellCentre(st, stackGeometry(st), li, ri, pi, dir);
    const label = `${st.id}:${li},${ri},${pi} ${dir}`;
    close(c.x, x, label + ' x');
    close(c.y, y, label + ' y');
    close(c.z, z, label + ' z');
  }
});

test('a hidden bar draws its cells at zero scale; the shown scale stays 0.97 of the cell', () => {
  const st = makeStack(0);
  st.barL = 16; // cells 2 long
  st.visibleLayers.add(3);
  const g = stackGeometry(st);
  assert.deepEqual(shownScale(g), [0.97, 0.97, 1.94]);
  assert.deepEqual(instanceScale(st, g, 3), [0, 0, 0]);
  assert.deepEqual(instanceScale(st, g, 2), shownScale(g));
  assert.deepEqual(instanceScale(st, g, 4), shownScale(g));
});

function drawnPerBar(st) {
  const g = stackGeometry(st);
  return Array.from({ length: st.nLayers }, (_, li) => barCells(st, g, li).length);
}

test('slots and drawn cells follow the reading list and the grid', () => {
  initMappingDefaults();
  // 200 readings in 10 by 8 by 6: bars 1 to 4 full, bar 5 its first row and two more
  const partial = stackWith(200);
  assert.deepEqual(drawnPerBar(partial), [48, 48, 48, 48, 8, 0, 0, 0, 0, 0]);
  assert.equal(countSlots([partial]), 200);
  assert.deepEqual(barCells(partial, stackGeometry(partial), 4).map((c) => [c.ri, c.pi]),
    [[0, 0], [0, 1], [0, 2], [0, 3], [0, 4], [0, 5], [1, 0], [1, 1]]);

  // a null entry takes a slot but draws nothing
  const gap = stackWith(200);
  gap.data[50] = null;
  assert.equal(countSlots([gap]), 200);
  assert.deepEqual(drawnPerBar(gap), [48, 47, 48, 48, 8, 0, 0, 0, 0, 0]);
  assert.equal(barCells(gap, stackGeometry(gap), 1).some((c) => c.ri === 0 && c.pi === 2), false);

  // readings past the grid draw nothing and take no slot
  const long = stackWith(700);
  assert.equal(countSlots([long]), 480);
  assert.equal(drawnPerBar(long).reduce((a, n) => a + n, 0), 480);

  // stacks without readings add nothing; the mesh always has one slot
  assert.equal(countSlots([makeStack(0), makeStack(1)]), 1);
  assert.equal(countSlots([partial, makeStack(1), long]), 680);
});

test('cells are taken in display order whatever the reading order', () => {
  initMappingDefaults();
  mapping.mapRowDir = 'backfront';
  try {
    const st = stackWith(200);
    const g = stackGeometry(st);
    // the 8 readings of bar 5 now fill its back row and two cells of the row before
    assert.deepEqual(barCells(st, g, 4).map((c) => [c.ri, c.pi]),
      [[6, 0], [6, 1], [7, 0], [7, 1], [7, 2], [7, 3], [7, 4], [7, 5]]);
    // the reading of each cell comes through the mapping: bar 5, back row, first position is reading 192
    assert.equal(barCells(st, g, 4)[2].v, st.data[192]);
  } finally {
    initMappingDefaults();
  }
});

test('position names, value texts, label ink and cut names', () => {
  assert.deepEqual([0, 5, 11, 12, 25].map(posName), ['A', 'F', 'L', 13, 26]);
  const texts = [[12.345, '12.3'], [7.96, '8.0'], [2.25, '2.3'], [-2.25, '-2.3'], [30, '30.0'], [0.04, '0.0']];
  for (const [v, t] of texts) assert.equal(valueText(v), t, String(v));
  const DARK = 'rgba(0,0,0,0.92)', LIGHT = 'rgba(255,255,255,0.95)';
  assert.equal(labelInk(255, 255, 255), DARK);
  assert.equal(labelInk(234, 179, 8), DARK);
  assert.equal(labelInk(35, 99, 235), LIGHT);
  // grey 115 has a brightness just above 0.45, grey 114 just below
  assert.equal(labelInk(115, 115, 115), DARK);
  assert.equal(labelInk(114, 114, 114), LIGHT);
  assert.equal(cutText('Fourteen chars', 14), 'Fourteen chars');
  assert.equal(cutText('Fifteen chars!!', 14), 'Fifteen chars…');
});
