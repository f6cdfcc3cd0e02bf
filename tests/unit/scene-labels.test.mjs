// Where the scene's labels, planes, markers and the oven floor go, and what
// their texts say: plain rules of the stack geometry, without a page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeStack } from '../../ui/model/stack.js';
import { stackGeometry } from '../../ui/scene/cells.js';
import {
  layerTagPlace, nameLabelPlace, dividerY, gapPlaneY, tagColor, TAG_HIDDEN, TAG_IDLE,
  minMaxCells, markedCells, flagValueText, barHasReading,
} from '../../ui/scene/labels.js';
import { floorLayout, floorYOf, gridLines, floorWords, floorFaceTexts } from '../../ui/scene/floor.js';
import { roundRectPath } from '../../ui/scene/label-textures.js';

const round = (v) => Math.round(v * 1e9) / 1e9;
const rounded = (o) => Object.fromEntries(Object.entries(o).map(([k, v]) => [k, round(v)]));

test('layer tags in front of the front face, the name label above the stack, planes under their bars', () => {
  const st = makeStack(0);
  const geo = stackGeometry(st);
  assert.deepEqual(layerTagPlace(st, geo, 0), { x: 0, y: 6.75, z: 13.5, w: 2.4, h: 1.15 });
  assert.deepEqual(layerTagPlace(st, geo, 9), { x: 0, y: -6.75, z: 13.5, w: 2.4, h: 1.15 });
  assert.deepEqual(rounded(nameLabelPlace(st, geo)), { x: 0, y: 8.65, z: 0, w: 9.6, h: 1.92 });
  // a narrow stack keeps the name label 8 wide
  const narrow = Object.assign(makeStack(1), { barW: 3, posX: 10, posY: 2, posZ: -5, barH: 2, barGap: 1 });
  const ng = stackGeometry(narrow);
  assert.deepEqual(rounded(nameLabelPlace(narrow, ng)), { x: 10, y: round(2 + ng.totalH / 2 + 2.8), z: -5, w: 8, h: 1.6 });
  // divider 0.02 below the bar's bottom face, gap plane in the middle of the gap
  assert.equal(round(dividerY(st, geo, 0)), 6.23);
  assert.equal(round(gapPlaneY(st, geo, 0)), 6);
  assert.equal(round(gapPlaneY(narrow, ng, 2)), round(ng.yTop - 2 * 3 - 1 - 0.5));
});

test('tag pills: dim red for a hidden bar, the stack colour on the active stack, grey elsewhere', () => {
  const c = [0.2, 0.4, 0.6];
  assert.deepEqual(tagColor(true, true, c), TAG_HIDDEN);
  assert.deepEqual(tagColor(true, false, c), TAG_HIDDEN);
  assert.deepEqual(tagColor(false, true, c), c);
  assert.deepEqual(tagColor(false, false, c), TAG_IDLE);
});

test('MIN and MAX mark the first cell of each extreme, skip flat, single and hidden bars', () => {
  const cells = (vs) => vs.map((v, i) => ({ v, i }));
  const mm = minMaxCells(cells([9.0, 12.5, 9.0]));
  assert.deepEqual([mm.min.i, mm.max.i], [0, 1]);
  const twice = minMaxCells(cells([11, 7, 13, 7, 13]));
  assert.deepEqual([twice.min.i, twice.max.i], [1, 2]);
  assert.equal(minMaxCells(cells([10.1])), null);
  assert.equal(minMaxCells(cells([8, 8, 8])), null);
  assert.equal(minMaxCells([]), null);

  const st = makeStack(0);
  st.visibleLayers = new Set([1]);
  const bars = [cells([5, 6]), cells([1, 9]), cells([4, 4]), cells([3, 2, 8]), undefined];
  const marked = markedCells(st, bars).map((m) => [m.li, m.min.v, m.max.v]);
  assert.deepEqual(marked, [[0, 5, 6], [3, 2, 8]]);

  assert.equal(flagValueText(12.345), '12.3%');
  assert.equal(flagValueText(7.96), '8.0%');
  assert.equal(flagValueText(2.25), '2.3%');
});

test('a bar holds a reading when one of its cells has an index inside the reading list', () => {
  const st = makeStack(0);
  st.data = new Array(200).fill(10);
  assert.deepEqual([0, 3, 4, 5, 9].map((li) => barHasReading(st, li)), [true, true, true, false, false]);
  st.data = [];
  assert.equal(barHasReading(st, 0), false);
});

test('the oven floor of the default stack', () => {
  const f = floorLayout([makeStack(0)]);
  assert.deepEqual([f.flW, f.flD, round(f.floorY), f.fcx, f.fcz], [14, 32, -8.45, 0, 0]);
  assert.deepEqual(f.gridX, [-7, -3, 1, 5]);
  assert.deepEqual(f.gridZ, [-16, -12, -8, -4, 0, 4, 8, 12, 16]);
  assert.deepEqual([f.label.w, round(f.label.h), round(f.label.y)], [5, 1.4, -7.95]);
  assert.deepEqual([f.label.front, f.label.back, f.label.left, f.label.right], [[0, 14.5], [0, -14.5], [-5.5, 0], [5.5, 0]]);
  assert.equal(round(floorYOf([makeStack(0)])), -8.45);
});

test('the floor spans every stack, with or without readings, under the lowest one', () => {
  const a = makeStack(0);
  const b = Object.assign(makeStack(1), { posX: 30, posZ: -40, posY: -3, nLayers: 20 });
  const f = floorLayout([a, b]);
  assert.deepEqual([f.minX, f.maxX, f.minZ, f.maxZ], [-3, 33, -52, 12]);
  assert.deepEqual([f.flW, f.flD, f.fcx, f.fcz], [44, 72, 15, -20]);
  // the lower stack is 29.5 high, centred at -3
  assert.equal(round(f.floorY), round(-3 - 29.5 / 2 - 1.2));
  assert.equal(round(f.label.w), round(0.18 * 44));
  // the gap pass recomputes the floor height alike
  b.barGap = 1;
  assert.equal(round(floorYOf([a, b])), round(-3 - (20 * 2 - 1) / 2 - 1.2));
});

test('grid lines every 4, the last kept within 0.01 past the far edge', () => {
  assert.deepEqual(gridLines(-7, 7), [-7, -3, 1, 5]);
  assert.deepEqual(gridLines(0, 8), [0, 4, 8]);
  assert.deepEqual(gridLines(0, 7.995), [0, 4, 8]);
  assert.deepEqual(gridLines(0, 7.985), [0, 4]);
  // an edge that lands a hair short of a line by rounding keeps it
  assert.deepEqual(gridLines(1, 9 - 1e-9), [1, 5, 9]);
});

test('direction label texts: trimmed orientation labels, defaults for blanks, cut on both faces', () => {
  const words = floorWords((dir) => ({ front: '  Front door ', back: '   ', left: undefined, right: 'East wing loading' })[dir]);
  assert.deepEqual(words, { front: 'Front door', back: 'Back', left: 'Left', right: 'East wing loading' });
  assert.deepEqual(floorFaceTexts('front', words.front), { normal: '↑ Front door', hover: '+ Front door' });
  assert.deepEqual(floorFaceTexts('back', 'Back'), { normal: 'Back ↓', hover: '+ Back' });
  assert.deepEqual(floorFaceTexts('left', 'Left'), { normal: '← Left', hover: '+ Left' });
  // eleven characters make a label of thirteen, cut after its eleventh
  assert.deepEqual(floorFaceTexts('front', 'Front doors'), { normal: '↑ Front doo…', hover: '+ Front doo…' });
  assert.deepEqual(floorFaceTexts('right', 'East wing loading'), { normal: 'East wing l…', hover: '+ East wing…' });
  // cut between characters: an emoji and a letter with a combining mark stay whole
  assert.deepEqual(floorFaceTexts('front', 'Door 🔥🔥🔥🔥🔥'), { normal: '↑ Door 🔥🔥🔥🔥🔥', hover: '+ Door 🔥🔥🔥🔥🔥' });
  assert.deepEqual(floorFaceTexts('front', 'Door 🔥🔥🔥🔥🔥🔥'), { normal: '↑ Door 🔥🔥🔥🔥…', hover: '+ Door 🔥🔥🔥🔥…' });
  assert.deepEqual(floorFaceTexts('back', 'Noe\u0308l wing west'), { normal: 'Noe\u0308l wing w…', hover: '+ Noe\u0308l wing…' });
});

test('the rounded-rectangle fallback cuts the radius to half the smaller side and closes the path', () => {
  const calls = [];
  const ctx = {};
  for (const k of ['moveTo', 'lineTo', 'arcTo', 'closePath']) ctx[k] = (...a) => calls.push([k, ...a]);
  assert.equal(roundRectPath.call(ctx, 4, 10, 120, 4, 6), ctx);
  assert.deepEqual(calls, [
    ['moveTo', 6, 10], ['lineTo', 122, 10], ['arcTo', 124, 10, 124, 12, 2],
    ['lineTo', 124, 12], ['arcTo', 124, 14, 122, 14, 2], ['lineTo', 6, 14],
    ['arcTo', 4, 14, 4, 12, 2], ['lineTo', 4, 12], ['arcTo', 4, 10, 6, 10, 2], ['closePath'],
  ]);
});
