// The orbit camera's vector maths, fit and clamps, and the compass projection
// and label rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeStack } from '../../ui/model/stack.js';
import {
  ORB_START, makeOrb, cameraVectors, orbitStep, panStep, panSpeed, wheelStep, fitRadius,
} from '../../ui/view/orbit.js';
import {
  projectAxes, axisLabelText, labelPosition, labelBox, mergeStoredLabels, ORIENT_DEFAULTS, COMPASS_SIZE, LABEL_MARGIN, LABEL_FONT_PX,
} from '../../ui/view/compass.js';
import { viewportAspect } from '../../ui/view/renderer.js';

const near = (a, b, eps = 1e-9) => Math.abs(a - b) < eps;
const vecNear = (a, b, msg) => assert.ok(a.every((x, i) => near(x, b[i], 1e-9)), `${msg}: [${a}] != [${b}]`);
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

test('camera vectors at the start camera', () => {
  const v = cameraVectors(makeOrb());
  const s = Math.sin(1.1), c = Math.cos(1.1);
  vecNear(v.offset, [60 * s, 60 * c, 0], 'offset');
  vecNear(v.right, [0, 0, -1], 'right');
  vecNear(v.up, [-c, s, 0], 'up');
  vecNear(v.lookAt, [0, 0, 0], 'look-at');
  vecNear(v.position, v.offset, 'position');
  // right, up and the viewing direction are orthonormal
  const back = v.offset.map((x) => x / 60);
  for (const [a, b] of [[v.right, v.up], [v.right, back], [v.up, back]]) assert.ok(near(dot(a, b), 0));
  for (const a of [v.right, v.up, back]) assert.ok(near(dot(a, a), 1));
});

test('the pan shifts the look-at point along the camera right and up, keeping the pivot at (-panX, -panY)', () => {
  const o = { ...makeOrb(), theta: 0.4, phi: 0.9, px: 3, py: -2, pz: 7, panX: 2, panY: -1.5 };
  const v = cameraVectors(o);
  const pivotFromLook = [o.px - v.lookAt[0], o.py - v.lookAt[1], o.pz - v.lookAt[2]];
  assert.ok(near(dot(pivotFromLook, v.right), -2));
  assert.ok(near(dot(pivotFromLook, v.up), 1.5));
  assert.ok(near(dot(pivotFromLook, v.offset), 0));
});

test('the fit radius covers the longest side of the target stack', () => {
  const cases = [
    [{}, 62.4], // 10 bars of 1 with gap 0.5: bar length 24 is the longest
    [{ nLayers: 20 }, 78], // 20 × 1.5 = 30
    [{ barL: 6, barW: 4 }, 39], // 10 × 1.5 = 15
    [{ barL: 6, barW: 8, nLayers: 2 }, 20.8],
  ];
  for (const [fields, r] of cases) assert.ok(near(fitRadius(Object.assign(makeStack(0), fields)), r), JSON.stringify(fields));
});

test('orbit drags turn theta without bound and keep phi off the poles', () => {
  const o = makeOrb();
  orbitStep(o, 100, 0);
  assert.ok(near(o.theta, Math.PI / 2 - 0.7));
  orbitStep(o, 100, 0, true);
  assert.ok(near(o.theta, Math.PI / 2));
  for (let i = 0; i < 20; i++) orbitStep(o, 100, 0);
  assert.ok(near(o.theta, Math.PI / 2 - 14), 'never wrapped');

  for (let i = 0; i < 50; i++) orbitStep(o, 0, 100); // dragging down lowers phi
  assert.equal(o.phi, 0.05);
  for (let i = 0; i < 50; i++) orbitStep(o, 0, -100);
  assert.equal(o.phi, Math.PI - 0.05);
  orbitStep(o, 0, -10, false, true); // inverted: up lowers phi
  assert.ok(near(o.phi, Math.PI - 0.05 - 0.07));
  orbitStep(o, 0, 1000, false, true);
  assert.equal(o.phi, Math.PI - 0.05);
});

test('pan speed and direction, wheel zoom and its limits', () => {
  assert.ok(near(panSpeed(60), 0.048));
  assert.equal(panSpeed(2), 0.012);
  assert.equal(panSpeed(10), 0.012);
  const o = makeOrb();
  panStep(o, 10, -5);
  assert.ok(near(o.panX, -0.48) && near(o.panY, -0.24));
  assert.equal(o.theta, ORB_START.theta);
  assert.equal(o.px, 0);

  assert.ok(near(wheelStep(60, 100), 66));
  assert.ok(near(wheelStep(60, -100), 54));
  assert.equal(wheelStep(3, -100), 2);
  assert.equal(wheelStep(790, 1000), 800);
});

test('a viewport without area gives no aspect, so the camera keeps its own', () => {
  assert.equal(viewportAspect(0, 600), null);
  assert.equal(viewportAspect(800, 0), null);
  assert.equal(viewportAspect(0, 0), null);
  assert.equal(viewportAspect(800, 400), 2);
});

// The view rotation of a camera with these right, up and backward directions,
// as a column-major 4 by 4 matrix.
function viewMatrix({ right, up, offset }) {
  const len = Math.hypot(...offset);
  const back = offset.map((x) => x / len);
  const m = new Array(16).fill(0);
  for (let j = 0; j < 3; j++) {
    m[4 * j] = right[j];
    m[4 * j + 1] = up[j];
    m[4 * j + 2] = back[j];
  }
  m[15] = 1;
  return m;
}

test('seen from the front right and above, right, top and front face the viewer and are labelled', () => {
  const axes = projectAxes(viewMatrix(cameraVectors({ ...makeOrb(), theta: Math.PI / 4, phi: 1.0 })));
  const facing = axes.filter((a) => a.front).map((a) => a.key).sort();
  assert.deepEqual(facing, ['front', 'right', 'top']);
  // drawn far to near: the three faint axes first
  assert.deepEqual(axes.slice(0, 3).map((a) => a.front), [false, false, false]);
  for (let i = 1; i < axes.length; i++) assert.ok(axes[i - 1].vz <= axes[i].vz);
  assert.deepEqual(axes.filter((a) => a.front).map((a) => axisLabelText(ORIENT_DEFAULTS, a.key)).sort(), ['Fron', 'Righ', 'Top']);
  const top = axes.find((a) => a.key === 'top');
  assert.ok(near(top.tipX, 40) && top.tipY < 40, 'top points up on the compass');
});

test('looking straight at the front: equal depths keep the table order, a tip on the centre takes its label there', () => {
  const id = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  const axes = projectAxes(id);
  assert.deepEqual(axes.map((a) => a.key), ['back', 'left', 'right', 'top', 'bottom', 'front']);
  const front = axes[5];
  assert.equal(front.front, true);
  assert.deepEqual([front.tipX, front.tipY], [40, 40]);
  assert.deepEqual(labelPosition(front.tipX, front.tipY, 20, 9), [40, 40]);
  const right = axes[2];
  assert.deepEqual([right.tipX, right.tipY, right.front], [70, 40, false]);
  // a text of no size stands 7 px beyond the tip; a real one is pulled in to stay whole
  assert.deepEqual(labelPosition(70, 40, 0, 0), [77, 40]);
  assert.deepEqual(labelPosition(40, 10, 0, 0), [40, 3]);
  assert.deepEqual(labelPosition(70, 40, 20, 9), [67, 40]);
  assert.deepEqual(labelPosition(40, 10, 20, 9), [40, 6.5]);
  assert.deepEqual(labelPosition(40, 68, 20, 9), [40, 72.5]);
});

// Widths of a four-character label in bold 9 px type: monospace faces run
// about 5.4 px a character; a proportional fallback with wide capitals
// (WWWW) up to about 7.
const LABEL_WIDTHS = [5.4, 16.2, 21.7, 28];

test('every label stays whole inside the compass, over a grid of camera angles', () => {
  const inside = [LABEL_MARGIN, COMPASS_SIZE - LABEL_MARGIN];
  let labelled = 0;
  for (let t = 0; t < 48; t++) {
    for (let p = 0; p <= 24; p++) {
      const theta = (t / 48) * 2 * Math.PI;
      const phi = 0.05 + (p / 24) * (Math.PI - 0.1);
      const axes = projectAxes(viewMatrix(cameraVectors({ ...makeOrb(), theta, phi })));
      for (const a of axes.filter((x) => x.front)) {
        for (const w of LABEL_WIDTHS) {
          const [x, y] = labelPosition(a.tipX, a.tipY, w, LABEL_FONT_PX);
          const b = labelBox(x, y, w, LABEL_FONT_PX);
          const where = `${a.key} at theta ${theta.toFixed(3)}, phi ${phi.toFixed(3)}, width ${w}`;
          assert.ok(b.left >= inside[0] && b.top >= inside[0], where);
          assert.ok(b.right <= inside[1] && b.bottom <= inside[1], where);
          // pulled in, never pushed across to the other side of the centre
          const [ix, iy] = labelPosition(a.tipX, a.tipY, 0, 0);
          assert.ok((x - 40) * (ix - 40) >= 0 && (y - 40) * (iy - 40) >= 0, where);
          labelled++;
        }
      }
    }
  }
  assert.ok(labelled > 48 * 25 * LABEL_WIDTHS.length * 2, `${labelled} labels placed`);
});

test('an axis in the screen plane faces neither way, whatever the rounding noise in its depth', () => {
  // The start camera looks along -x: front and back lie in the screen
  // plane, with a depth of plus or minus a few 1e-17 depending on how the
  // matrix was worked out.
  const base = viewMatrix(cameraVectors(makeOrb()));
  const seen = [];
  for (const noise of [0, 6e-17, -6e-17, 1e-12, -1e-12]) {
    const m = [...base];
    m[10] = noise;
    const axes = projectAxes(m);
    seen.push(JSON.stringify({
      order: axes.map((a) => a.key),
      labelled: axes.filter((a) => a.front).map((a) => a.key),
    }));
  }
  assert.equal(new Set(seen).size, 1, seen.join('\n'));
  assert.deepEqual(JSON.parse(seen[0]), {
    order: ['left', 'bottom', 'back', 'front', 'top', 'right'],
    labelled: ['top', 'right'],
  });
  // a depth that is more than noise still counts
  const m = [...base];
  m[10] = 1e-6;
  assert.deepEqual(projectAxes(m).filter((a) => a.front).map((a) => a.key), ['front', 'top', 'right']);
});

test('axis label text: the label cut to four characters, or the key when empty', () => {
  const labels = { ...ORIENT_DEFAULTS, left: 'North side', top: '', back: 'Door', front: 'E', bottom: '🔥🔥🔥🔥🔥', right: 'Su\u0308d-Ost' };
  // four characters, not four UTF-16 units: emoji and a letter with its mark stay whole
  const cases = [['left', 'Nort'], ['top', 'top'], ['back', 'Door'], ['front', 'E'], ['bottom', '🔥🔥🔥🔥'], ['right', 'Su\u0308d-']];
  for (const [key, text] of cases) assert.equal(axisLabelText(labels, key), text, key);
});

test('stored orientation labels: only the six keys, only non-empty texts, broken storage ignored', () => {
  const cases = [
    [null, {}],
    ['not json', {}],
    ['[1,2]', {}],
    ['null', {}],
    ['"Top"', {}],
    ['{"front":"","top":42,"left":"North side","extra":"x","back":null}', { left: 'North side' }],
    [JSON.stringify({ top: 'Roof', bottom: 'Floor', left: 'W', right: 'E', front: 'Door', back: 'Wall' }),
      { top: 'Roof', bottom: 'Floor', left: 'W', right: 'E', front: 'Door', back: 'Wall' }],
  ];
  for (const [stored, changed] of cases) {
    const labels = mergeStoredLabels({ ...ORIENT_DEFAULTS }, stored);
    assert.deepEqual(labels, { ...ORIENT_DEFAULTS, ...changed }, String(stored));
  }
});
