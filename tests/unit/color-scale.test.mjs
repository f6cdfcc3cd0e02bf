import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SCHEMES, tColor, scaleFraction } from '../../ui/model/color-scale.js';
import { recolorScene } from '../../ui/scene/recolor.js';
import { display, resetDisplaySettings } from '../../ui/model/display-settings.js';

function withScheme(scheme, fn) {
  resetDisplaySettings();
  display.scheme = scheme;
  try { return fn(); } finally { resetDisplaySettings(); }
}

test('nine schemes, four or five stops each', () => {
  assert.deepEqual(Object.keys(SCHEMES), ['heat', 'cool', 'forge', 'plasma', 'viridis', 'cividis', 'bluorg', 'iron', 'whthot']);
  assert.deepEqual(Object.values(SCHEMES).map((s) => s.length), [4, 4, 4, 4, 5, 5, 5, 5, 5]);
});

test('the ramp at its ends, its middle and outside its range', () => {
  const cases = [
    // scheme, v, mn, mx, colour
    ['heat', 50, 0, 100, [134, 188, 51]],
    ['heat', 0, 0, 100, [35, 99, 235]],
    ['heat', 100, 0, 100, [220, 38, 38]],
    ['heat', -5, 0, 100, [35, 99, 235]],
    ['heat', 140, 0, 100, [220, 38, 38]],
    ['viridis', 100, 0, 100, [253, 231, 37]],
    ['viridis', 0, 0, 100, [68, 1, 84]],
    ['viridis', 25, 0, 100, [59, 82, 139]],
    ['viridis', 37.5, 0, 100, [46, 113.5, 139.5]],
    ['iron', 0, 0, 100, [255, 255, 255]],
    ['whthot', 0, 0, 100, [40, 40, 50]],
    // An empty range runs over the one unit above its minimum.
    ['heat', 9, 10, 10, [35, 99, 235]],
    ['heat', 10.5, 10, 10, [134, 188, 51]],
    ['heat', 11, 10, 10, [220, 38, 38]],
    ['heat', 30, 10, 10, [220, 38, 38]],
    // A reversed range runs the other way.
    ['heat', 20, 20, 10, [35, 99, 235]],
    ['heat', 10, 20, 10, [220, 38, 38]],
    ['heat', 5, 20, 10, [220, 38, 38]],
    // Not a scheme of its own: the heat ramp.
    ['constructor', 100, 0, 100, [220, 38, 38]],
  ];
  for (const [scheme, v, mn, mx, rgb] of cases) {
    withScheme(scheme, () => assert.deepEqual(tColor(v, mn, mx), rgb, `${scheme} ${v} on ${mn}..${mx}`));
  }
});

test('the scale fraction clamps to the range and treats an empty range as one unit', () => {
  const cases = [[50, 0, 100, 0.5], [-1, 0, 100, 0], [101, 0, 100, 1], [10.25, 10, 10, 0.25], [15, 20, 10, 0.5]];
  for (const [v, mn, mx, t] of cases) assert.equal(scaleFraction(v, mn, mx), t, `${v} on ${mn}..${mx}`);
});

// A scene as the build leaves it: three instance slots (the last without a
// record), value labels (two of them sharing one material, as labels of equal
// readings may), a stack label and a label whose cell is gone.
function fakeScene() {
  const disposed = [];
  const tex = (name) => ({ name, dispose: () => disposed.push(name) });
  const drawn = [];
  const mesh = {
    count: 3,
    colors: {},
    instanceColor: { needsUpdate: false },
    setColorAt(i, c) { this.colors[i] = [c.r, c.g, c.b].map((x) => Math.round(x * 255)); },
  };
  const color = { r: 0, g: 0, b: 0, setRGB(r, g, b) { Object.assign(this, { r, g, b }); } };
  const shared = { map: tex('old-1'), needsUpdate: false };
  const labels = [
    { userData: { stackId: 0, layer: 1, instIdx: 1 }, material: shared },
    { userData: { isStackLabel: true, stackId: 0 }, material: { map: tex('stack'), needsUpdate: false } },
    { userData: { stackId: 0, layer: 1, instIdx: 0 }, material: { map: tex('old-0'), needsUpdate: false } },
    { userData: { stackId: 0, layer: 2, instIdx: 9 }, material: { map: tex('orphan'), needsUpdate: false } },
    { userData: { stackId: 0, layer: 2, instIdx: 1 }, material: shared },
  ];
  const makeSprite = (text, c) => {
    drawn.push([text, [c.r, c.g, c.b].map((x) => Math.round(x * 255))]);
    return { material: { map: tex('new-' + text), dispose() {} } };
  };
  return { scene: { mesh, meta: [{ v: 0 }, { v: 100 }], labels, color, makeSprite }, disposed, drawn };
}

test('recolouring rewrites every instance colour and re-renders the value labels in the new colours', () => {
  const THREE = { Color: function Color(r, g, b) { Object.assign(this, { r, g, b }); } };
  globalThis.window = { THREE };
  try {
    withScheme('viridis', () => {
      const { scene, disposed, drawn } = fakeScene();
      recolorScene(scene);
      assert.deepEqual(scene.mesh.colors, { 0: [68, 1, 84], 1: [253, 231, 37] });
      assert.equal(scene.mesh.instanceColor.needsUpdate, true);
      assert.deepEqual(drawn, [['100.0', [253, 231, 37]], ['0.0', [68, 1, 84]]], 'one drawing per material');
      assert.deepEqual(disposed.sort(), ['old-0', 'old-1'], 'each replaced texture released once, the new ones kept');
      assert.deepEqual(scene.labels.map((l) => l.material.map.name), ['new-100.0', 'stack', 'new-0.0', 'orphan', 'new-100.0']);
    });
  } finally {
    delete globalThis.window;
  }
});
