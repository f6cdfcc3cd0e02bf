// Picking rules without a page: the click slop, the outline's margin over its
// cell, the value-label focus and the tooltip texts; and which neighbours an
// isolated stack turns into ghosts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeStack } from '../../ui/model/stack.js';
import { isClick, outlineWins, focusBars, tooltipTexts } from '../../ui/view/pick-rules.js';
import { isolateNeighbors } from '../../ui/scene/isolation.js';

test('a click moves less than 4 px either way', () => {
  const cases = [[0, 0, true], [3, 3, true], [-3, 3, true], [4, 0, false], [0, -4, false], [3.9, -3.9, true], [10, 1, false]];
  for (const [dx, dy, want] of cases) assert.equal(isClick(dx, dy), want, `${dx}, ${dy}`);
});

test('an extreme outline wins over its cell up to 0.5 farther along the ray', () => {
  assert.equal(outlineWins(10.4, 10), true);
  assert.equal(outlineWins(10.5, 10), true);
  assert.equal(outlineWins(10.6, 10), false);
  assert.equal(outlineWins(3, null), true);
  assert.equal(outlineWins(null, 3), false);
  assert.equal(outlineWins(null, null), false);
});

test('focus scan: the bar nearest the look-at height plus 2.5 bar heights and the one below', () => {
  const st = makeStack(0);
  // 10 bars of height 1 and gap 0.5, looked at the stack's centre height:
  // bar 4's centre lies 0.25 below the target, so bars 4 and 5 (indices 3, 4)
  assert.deepEqual(focusBars(st, 0), [3, 4]);
  // looking at the top bar's centre and above: the top bar
  assert.deepEqual(focusBars(st, 6.75), [0, 1]);
  assert.deepEqual(focusBars(st, 40), [0, 1]);
  // far below: the bottom bar, and no bar below it
  assert.deepEqual(focusBars(st, -40), [9, 10]);
  // a target halfway between bars 1 and 2 (centres 6.75 and 5.25): the upper one
  assert.deepEqual(focusBars(st, 6 - 2.5), [0, 1]);
  // the stack's own height and size count
  const moved = Object.assign(makeStack(1), { posY: 10, barH: 2, barGap: 0, nLayers: 4 });
  // centres 13, 11, 9, 7; target 10 + 5 = 15 → bar 0
  assert.deepEqual(focusBars(moved, 10), [0, 1]);
  assert.deepEqual(focusBars(moved, 6.1), [1, 2]);
  assert.deepEqual(focusBars(moved, 4.1), [2, 3]);
});

test('tooltip texts: two decimals, the place on the scale, the stack name as given', () => {
  const rec = { v: 12.3, layer: 4, row: 2, pos: 'C', stackName: '<b>x</b>' };
  assert.deepEqual(tooltipTexts(rec, 0, 100), { name: '<b>x</b>', cell: 'Layer 4 · Row 2 · Pos C', value: '12.30%', scale: '12% of scale' });
  assert.equal(tooltipTexts({ ...rec, pos: 13 }, 0, 100).cell, 'Layer 4 · Row 2 · Pos 13');
  assert.equal(tooltipTexts({ ...rec, v: 19 }, 6, 32).scale, '50% of scale');
  assert.equal(tooltipTexts({ ...rec, v: 40 }, 6, 32).scale, '100% of scale');
  assert.equal(tooltipTexts({ ...rec, v: 2 }, 6, 32).scale, '0% of scale');
  assert.equal(tooltipTexts({ ...rec, stackName: undefined }, 0, 100).name, '');
  // an empty scale divides by 1
  const flat = (v) => tooltipTexts({ ...rec, v }, 10, 10).scale;
  assert.deepEqual([flat(9), flat(10), flat(10.5), flat(11), flat(14)], ['0% of scale', '0% of scale', '50% of scale', '100% of scale', '100% of scale']);
});

function loaded(id, fields) {
  const st = Object.assign(makeStack(id), fields);
  st.data = [10];
  return st;
}

test('isolation ghosts the nearest stack holding readings on each side, within reach and in line', () => {
  const dx = 6 + 4, dz = 24 + 4;
  const row = [0, 1, 2].map((i) => loaded(i, { posX: i * dx }));
  assert.deepEqual([...isolateNeighbors(row, 0)], [1]);
  assert.deepEqual([...isolateNeighbors(row, 1)].sort(), [0, 2]);
  assert.deepEqual([...isolateNeighbors(row, 2)], [1]);

  // beyond reach: twice the spacing is past (6 + 4) * 1.6 = 16
  assert.deepEqual([...isolateNeighbors([loaded(0, {}), loaded(1, { posX: 2 * dx })], 0)], []);
  // out of the row: offset along Z by the bar length or more
  assert.deepEqual([...isolateNeighbors([loaded(0, {}), loaded(1, { posX: dx, posZ: 24 })], 0)], []);
  assert.deepEqual([...isolateNeighbors([loaded(0, {}), loaded(1, { posX: dx, posZ: 23.9 })], 0)], [1]);

  // front and back columns; a stack without readings is never a ghost
  const empty = Object.assign(makeStack(3), { posZ: -dz });
  const grid = [loaded(0, {}), loaded(1, { posZ: dz }), loaded(2, { posZ: 2 * dz }), empty, loaded(4, { posX: -dx })];
  assert.deepEqual([...isolateNeighbors(grid, 0)].sort(), [1, 4]);
  assert.deepEqual([...isolateNeighbors(grid, 1)].sort(), [0, 2]);

  // the nearest on a side wins; among equals the first in stack order
  const crowd = [loaded(0, {}), loaded(1, { posX: 12 }), loaded(2, { posX: 8 }), loaded(3, { posX: 8, posZ: 1 })];
  assert.deepEqual([...isolateNeighbors(crowd, 0)], [2]);

  // no such stack, or no other stack holding readings
  assert.deepEqual([...isolateNeighbors(row, 7)], []);
  assert.deepEqual([...isolateNeighbors([loaded(0, {}), Object.assign(makeStack(1), { posX: dx })], 0)], []);
});
