// Bar tags, outlines, flags and the floor in the real page with software
// WebGL, and what the operator does with them: hiding bars from their tags
// and buttons, moving the gap, isolating a stack, clicking cells, the hover
// tooltip and the value labels of the focus.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, screenshot, settledLook } from './harness.mjs';

const env = useBrowser();

// In the page: stacks with readings, every overlay on, built at once.
// `layout` gives each stack's position; readings by `value(li, ri, pi, s)`.
function setUp({ layout = [[0, 0]], value = null, names = [], flags = null, ann = true, minT = 6, maxT = 32 }) {
  let seed = 11;
  const rand = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  const list = layout.map(([x, z], s) => {
    const st = window.makeStack(s);
    Object.assign(st, { posX: x, posZ: z });
    if (names[s]) st.name = names[s];
    const d = [];
    for (let li = 0; li < 10; li++) for (let ri = 0; ri < 8; ri++) for (let pi = 0; pi < 6; pi++) {
      d.push(value === null ? Math.round((9 + 2 * li + (rand() - 0.5) * 3.5) * 10) / 10 : value);
    }
    st.data = d;
    return st;
  });
  window.stacks = list;
  window.activeStackId = 0;
  window.minT = minT;
  window.maxT = maxT;
  for (const k of ['showVal', 'showEdge', 'showBox', 'showGap', 'showOvenFloor']) window[k] = true;
  window.showAnn = ann;
  window.smartFlags.clear();
  for (const [k, v] of Object.entries(flags || {})) window.smartFlags.set(k, v);
  window.smartActive = !!flags;
  window.autoCameraDone = false;
  document.getElementById('emptyState').classList.remove('show');
  window.buildLayerButtons();
  window.buildScene();
}

// Client coordinates of a world point, on the current camera.
function project(page, p) {
  return page.evaluate(([x, y, z]) => {
    const v = new window.THREE.Vector3(x, y, z).project(window.camera);
    const r = document.getElementById('vp').getBoundingClientRect();
    return [r.left + ((v.x + 1) / 2) * r.width, r.top + ((1 - v.y) / 2) * r.height];
  }, p);
}

const frames = (page, n = 2) => page.evaluate((k) => new Promise((ok) => {
  const step = () => (k-- <= 0 ? ok() : requestAnimationFrame(step));
  step();
}), n);

// In the page: what bar li of stack `sid` shows now.
function barState([sid, li]) {
  const st = window.stacks[sid];
  const mesh = window._cellInstMesh;
  const m = new window.THREE.Matrix4();
  const idx = st.meshes.map((e) => e._instIdx).filter((i) => window._instanceMeta[i].layerIdx === li);
  const scales = new Set(idx.map((i) => {
    mesh.getMatrixAt(i, m);
    return [m.elements[0], m.elements[5], m.elements[10]].map((v) => +v.toFixed(4)).join(',');
  }));
  const k = st.meshes.findIndex((e) => window._instanceMeta[e._instIdx].layerIdx === li);
  const of = (list, pred) => list.filter(pred).map((o) => o.visible);
  const tag = window.layerLabelSprites.find((s) => s.userData.stackId === st.id && s.userData.layerIndex === li);
  const outline = st.outlines.find((o) => o.userData.isLayerOutline && o.userData.layerIdx === li);
  return {
    hidden: st.visibleLayers.has(li),
    cellScales: [...scales],
    edges: [...new Set(idx.map((i, j) => st.edges[k + j].visible))],
    labels: [...new Set(idx.map((i, j) => st.labels[k + j].visible))],
    outline: outline.visible,
    outlineDrawn: window._batchDrawn(outline).opacity,
    gaps: of(st.gaps, (o) => o.userData.layerIdx === li),
    anns: of(st.anns, (o) => o.userData.layerIdx === li),
    flags: st.outlines.filter((o) => o.userData.isSmartFlag && o.userData.layerIdx === li).map((o) => [o.visible, o.material.color.getHexString()]),
    tag: [tag.visible, tag.material.opacity],
    button: (() => {
      const b = document.querySelectorAll('#layerBtns .lbtn')[li];
      return [b.classList.contains('on'), b.style.textDecoration, b.style.opacity];
    })(),
    badge: getComputedStyle(document.getElementById('layerFilterBadge')).display,
  };
}

test('a bar tag clicked twice hides then shows its bar in place; flag outlines stay; the layer buttons follow', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(setUp, { flags: { '2-0-0-0': 'oob', '2-1-1-0': 'outlier' } });
    await frames(page);
    await page.evaluate(() => { window.__mesh = window._cellInstMesh; });
    const tagAt = await project(page, [0, 6.75 - 2 * 1.5, 13.5]);

    const shown = await page.evaluate(barState, [0, 2]);
    assert.deepEqual(shown, {
      hidden: false, cellScales: ['0.97,0.97,2.91'], edges: [true], labels: [false], outline: true, outlineDrawn: 0.6000000238418579,
      gaps: [true, true], anns: [true, true, true, true], flags: [[true, 'f97316'], [true, 'a855f7']],
      tag: [true, 1], button: [true, '', ''], badge: 'none',
    });

    await page.mouse.click(...tagAt);
    await frames(page);
    const hidden = await page.evaluate(barState, [0, 2]);
    assert.deepEqual(hidden, {
      hidden: true, cellScales: ['0,0,0'], edges: [false], labels: [false], outline: false, outlineDrawn: 0,
      gaps: [false, false], anns: [false, false, false, false], flags: [[true, 'f97316'], [true, 'a855f7']],
      tag: [true, 0.35], button: [false, 'line-through', '0.45'], badge: 'inline',
    });
    // the neighbours are untouched
    assert.deepEqual((await page.evaluate(barState, [0, 3])).cellScales, ['0.97,0.97,2.91']);

    await page.mouse.click(...tagAt);
    await frames(page);
    assert.deepEqual(await page.evaluate(barState, [0, 2]), shown);
    assert.equal(await page.evaluate(() => window._cellInstMesh === window.__mesh), true, 'no rebuild');

    // the sidebar's buttons: a click hides, a double click opens the heatmap
    // and leaves the bar as it was
    await page.evaluate(() => {
      window.__opened = [];
      window.openHeatmap = (li) => window.__opened.push(li);
    });
    await page.locator('#layerBtns .lbtn').nth(1).click();
    assert.equal((await page.evaluate(barState, [0, 1])).hidden, true);
    await page.locator('#layerBtns .lbtn').nth(4).dblclick();
    assert.deepEqual(await page.evaluate(() => window.__opened), [4]);
    assert.equal((await page.evaluate(barState, [0, 4])).hidden, false);

    // "All" of the section: some hidden → all shown; again → all hidden
    await page.locator('#btnAllLayers').click();
    assert.deepEqual(await page.evaluate(() => [window.S().visibleLayers.size, getComputedStyle(document.getElementById('layerFilterBadge')).display]), [0, 'none']);
    await page.locator('#btnAllLayers').click();
    const all = await page.evaluate(barState, [0, 9]);
    assert.deepEqual([all.hidden, all.cellScales, all.badge, all.tag], [true, ['0,0,0'], 'inline', [true, 0.35]]);
    assert.equal(await page.evaluate(() => window.S().visibleLayers.size), 10);
    assert.equal(await page.evaluate(() => window._cellInstMesh === window.__mesh), true, 'still no rebuild');
  });
});

// A layer button under the pointer: a hidden bar's takes the hover look, a
// shown bar's stays lit.
const LAYER_BUTTON_LOOKS = [
  { what: 'a hidden bar', bar: 1, hover: false, look: { backgroundColor: 'rgba(7, 14, 28, 0.7)', borderTopColor: 'rgba(234, 179, 8, 0.12)', color: 'rgb(100, 116, 139)' } },
  { what: 'a hidden bar', bar: 1, hover: true, look: { backgroundColor: 'rgb(28, 21, 8)', borderTopColor: 'rgb(68, 68, 68)', color: 'rgb(226, 232, 240)' } },
  { what: 'a shown bar', bar: 2, hover: false, look: { backgroundColor: 'rgba(234, 179, 8, 0.12)', borderTopColor: 'rgba(234, 179, 8, 0.45)', color: 'rgb(249, 115, 22)' } },
  { what: 'a shown bar', bar: 2, hover: true, look: { backgroundColor: 'rgba(234, 179, 8, 0.12)', borderTopColor: 'rgba(234, 179, 8, 0.45)', color: 'rgb(249, 115, 22)' } },
];

test('the layer buttons\' look, and under the pointer', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(setUp, {});
    await page.locator('#layerBtns .lbtn').nth(1).click();
    await page.mouse.move(640, 400);
    for (const c of LAYER_BUTTON_LOOKS) {
      const btn = page.locator('#layerBtns .lbtn').nth(c.bar);
      if (c.hover) await btn.hover();
      const sel = `#layerBtns .lbtn:nth-child(${c.bar + 1})`;
      assert.deepEqual(await page.evaluate(settledLook, [sel, Object.keys(c.look)]), c.look, `${c.what}${c.hover ? ' under the pointer' : ''}`);
      if (c.hover) await screenshot(page, `layer-button-hover-${c.bar}`);
      await page.mouse.move(640, 400);
    }
  });
});

// The bar count lowered below a hidden bar: the hidden set keeps only bars of
// the stack, so nothing reads as hidden and raising the count again shows
// every bar.
const FEWER_BARS = [
  { how: 'the Layers field', act: async (page) => {
    await page.click('#btnSettings');
    await page.fill('#nLayManual', '5');
    await page.press('#nLayManual', 'Enter');
    await page.click('#settingsClose');
  } },
  { how: 'a readings file of five bars', act: (page) => page.setInputFiles('#csvFile', {
    name: 'five.csv', mimeType: 'text/csv',
    buffer: Buffer.from(Array.from({ length: 5 * 8 * 6 }, (_, i) => String(10 + (i % 7))).join('\n') + '\n'),
  }) },
];

for (const c of FEWER_BARS) {
  test(`L10 hidden, then five bars through ${c.how}: no "hidden" badge, no tint on All, nothing struck through`, async () => {
    await withPage(env, {}, async ({ page }) => {
      await page.evaluate(setUp, {});
      await page.locator('#layerBtns .lbtn').nth(9).click();
      const state = () => page.evaluate(() => ({
        bars: window.S().nLayers,
        hidden: [...window.S().visibleLayers],
        badge: getComputedStyle(document.getElementById('layerFilterBadge')).display,
        struck: [...document.querySelectorAll('#layerBtns .lbtn')].filter((b) => b.style.textDecoration === 'line-through').length,
      }));
      const tint = ['color', 'borderTopColor'];
      assert.deepEqual(await state(), { bars: 10, hidden: [9], badge: 'inline', struck: 1 });
      assert.deepEqual(await page.evaluate(settledLook, ['#btnAllLayers', tint]), { color: 'rgb(249, 115, 22)', borderTopColor: 'rgb(234, 179, 8)' });
      await c.act(page);
      await page.waitForFunction(() => window.S().nLayers === 5 && document.querySelectorAll('#layerBtns .lbtn').length === 5);
      assert.deepEqual(await state(), { bars: 5, hidden: [], badge: 'none', struck: 0 });
      assert.deepEqual(await page.evaluate(settledLook, ['#btnAllLayers', tint]), { color: 'rgb(148, 163, 184)', borderTopColor: 'rgb(58, 36, 8)' });
      // with nothing hidden, the header's All Layers hides every bar
      await page.locator('#btnAll').click();
      assert.deepEqual((await state()).hidden, [0, 1, 2, 3, 4]);
    });
  });
}

test('the header\'s All Layers shows every bar of every stack, or hides them all, through a rebuild', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(setUp, { layout: [[0, 0], [10, 0]] });
    await page.evaluate(() => {
      // a third stack without readings
      const empty = window.makeStack(2);
      empty.posX = 20;
      window.stacks.push(empty);
      window.stacks[1].visibleLayers.add(3);
      window.__mesh = window._cellInstMesh;
    });
    await page.locator('#btnAll').click();
    assert.equal(await page.locator('#loadingLabel').textContent(), 'ALL LAYERS');
    await page.waitForFunction(() => window._cellInstMesh !== window.__mesh && !document.getElementById('loadingOverlay').classList.contains('show'));
    assert.deepEqual(await page.evaluate(() => window.stacks.map((s) => s.visibleLayers.size)), [0, 0, 0]);
    await page.evaluate(() => { window.__mesh = window._cellInstMesh; });
    await page.locator('#btnAll').click();
    await page.waitForFunction(() => window._cellInstMesh !== window.__mesh && !document.getElementById('loadingOverlay').classList.contains('show'));
    assert.deepEqual(await page.evaluate(() => window.stacks.map((s) => s.visibleLayers.size)), [10, 10, 10]);
    // a bar hidden at build: a dim red tag and no MIN/MAX marker
    const tag = await page.evaluate(() => {
      const sp = window.layerLabelSprites[0];
      const px = sp.material.map.image.getContext('2d').getImageData(20, 128, 1, 1).data;
      return [sp.material.opacity, [...px].slice(0, 3), window.annObjs.length];
    });
    assert.deepEqual(tag, [0.35, [140, 46, 20], 0]);
  });
});

test('the gap pass moves cells, edges, labels, tags, planes, markers, boxes and the floor in place', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(setUp, { layout: [[0, 0], [10, 0]] });
    await page.evaluate(() => { window.__mesh = window._cellInstMesh; });
    const state = () => page.evaluate(() => {
      const st = window.S();
      const top = window._instanceMeta[st.meshes[0]._instIdx];
      const m = new window.THREE.Matrix4();
      window._cellInstMesh.getMatrixAt(st.meshes[0]._instIdx, m);
      const box = st.outlines.find((o) => o.userData.isBoundingBox);
      const name = st.outlines.find((o) => o.userData.isNameSprite);
      const tag = window.layerLabelSprites.find((s) => s.userData.stackId === st.id && s.userData.layerIndex === 0);
      const floor = Object.fromEntries(window.ovenFloorObjs.map((o) => [o.userData.dir || o.type, +o.position.y.toFixed(4)]));
      const r = (v) => +v.toFixed(4);
      return {
        cell: [r(top.y), r(m.elements[13]), r(st.edges[0].position.y), r(st.labels[0].position.y), r(window._batchDrawn(st.edges[0]).position[1])],
        tag: r(tag.position.y), name: r(name.position.y), boxScale: r(box.scale.y), boxDrawn: r(window._batchDrawn(box).size[1]),
        gap0: st.gaps.filter((o) => o.userData.layerIdx === 0).map((o) => r(o.position.y)),
        ann0: st.anns.filter((o) => o.userData.layerIdx === 0).map((o) => r(o.position.y - top.y)),
        other: r(window._instanceMeta[window.stacks[1].meshes[0]._instIdx].y),
        floor,
      };
    });
    await frames(page);
    const before = await state();
    assert.deepEqual(before.cell, [6.75, 6.75, 6.75, 6.75, 6.75]);
    // grid and border hold the floor height in their points
    assert.deepEqual(before.floor, { Mesh: -8.45, LineSegments: 0, LineLoop: 0, front: -7.95, back: -7.95, left: -7.95, right: -7.95 });

    // the settings window's gap slider, All Stacks on: every stack's gap, then the pass
    await page.click('#btnSettings');
    await page.evaluate(() => {
      const s = document.getElementById('sGap');
      s.value = '1';
      s.dispatchEvent(new Event('input', { bubbles: true }));
    });
    assert.deepEqual(await page.evaluate(() => window.stacks.map((st) => st.barGap)), [1, 1]);
    await frames(page);
    const after = await state();
    assert.deepEqual(after.cell, [9, 9, 9, 9, 9]);
    assert.equal(after.tag, 9);
    assert.equal(after.name, 9.5 + 1.4);
    assert.equal(after.boxScale, +(19.4 / 14.9).toFixed(4));
    assert.equal(after.boxDrawn, 19.4);
    // the divider and the gap plane of the top bar in the middle of the gap below it
    assert.deepEqual(after.gap0, [8, 8]);
    // MIN/MAX outlines stay on their cells, flags 0.72 bar heights above
    assert.ok(after.ann0.every((d) => d === 0 || d === 0.72), JSON.stringify(after.ann0));
    assert.equal(after.other, 9);
    // grid and border keep their points and move by the drop; plane and labels to the new height
    assert.deepEqual(after.floor, { Mesh: -10.7, LineSegments: -2.25, LineLoop: -2.25, front: -10.2, back: -10.2, left: -10.2, right: -10.2 });

    // the active stack only: the other stays, the floor still follows the lowest
    await page.evaluate(() => {
      window.gapGlobal = false;
      window.S().barGap = 0;
      window.applyGapFast();
    });
    const single = await state();
    assert.deepEqual([single.cell[0], single.other], [4.5, 9]);
    assert.equal(single.floor.Mesh, -10.7);
    assert.equal(await page.evaluate(() => window._cellInstMesh === window.__mesh), true, 'no rebuild');
  });
});

test('isolation ghosts the neighbours; a click on empty space, or on a ghost\'s hidden tag, ends it', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(setUp, { layout: [[0, 0], [10, 0], [20, 0]] });
    await page.evaluate(() => {
      window.setActiveStack(1);
      // seen from the front, the three stacks stand side by side
      Object.assign(window.orb, { theta: 0, phi: 1.15, r: 90, px: 10, py: 0, pz: 0, panX: 0, panY: 0 });
      window.camUpdate();
    });
    await page.waitForFunction(() => !document.getElementById('loadingOverlay').classList.contains('show'));
    await page.evaluate(() => { window.__mesh = window._cellInstMesh; });
    await page.locator('#btnIsolate3D').click();
    const look = () => page.evaluate(() => {
      const b = document.getElementById('btnIsolate3D');
      return [b.textContent, b.style.color, document.getElementById('tIsolate').classList.contains('on'), window.showIsolate, window._isolatedStackId];
    });
    assert.deepEqual(await look(), ['ISOLATE ●', 'rgb(249, 115, 22)', true, true, 1]);

    const stackState = () => page.evaluate(() => window.stacks.map((st) => {
      const m = new window.THREE.Matrix4();
      window._cellInstMesh.getMatrixAt(st.meshes[0]._instIdx, m);
      const box = st.outlines.find((o) => o.userData.isBoundingBox);
      const name = st.outlines.find((o) => o.userData.isNameSprite);
      const shown = (list) => [...new Set(list.map((o) => o.visible))].join();
      return {
        cell: +m.elements[0].toFixed(2), box: [box.visible, box.material.opacity], name: name.visible,
        tags: shown(st.outlines.filter((o) => o.userData.layerIndex !== undefined)),
        outlines: shown(st.outlines.filter((o) => o.userData.isLayerOutline)),
        edges: shown(st.edges), gaps: shown(st.gaps), anns: shown(st.anns),
      };
    }));
    const ghost = { cell: 0, box: [true, 0.9], name: true, tags: 'false', outlines: 'false', edges: 'false', gaps: 'false', anns: 'false' };
    const isolated = { cell: 0.97, box: [true, 0.28], name: true, tags: 'true', outlines: 'true', edges: 'true', gaps: 'true', anns: 'true' };
    const restored = { ...isolated, box: [true, 0.1] };
    assert.deepEqual(await stackState(), [ghost, isolated, ghost]);

    // the ghost's tags cannot be clicked: its bars stay, and the click, on
    // nothing that shows, ends the isolation
    const ghostTag = await project(page, [0, 0.75, 13.5]);
    await page.mouse.click(...ghostTag);
    assert.deepEqual(await page.evaluate(() => [window.stacks[0].visibleLayers.size, window.activeStackId]), [0, 1]);
    assert.deepEqual(await look(), ['ISOLATE ●', 'rgb(249, 115, 22)', true, true, null]);
    assert.deepEqual(await stackState(), [restored, isolated, restored]);

    // the next activation isolates again; empty space ends it again
    await page.evaluate(() => window.setActiveStack(0));
    await page.waitForFunction(() => window._cellInstMesh !== window.__mesh && !document.getElementById('loadingOverlay').classList.contains('show'));
    assert.equal(await page.evaluate(() => window._isolatedStackId), 0);
    assert.deepEqual((await stackState()).map((s) => s.cell), [0.97, 0, 0.97]);
    const c = await page.locator('#c').boundingBox();
    await page.mouse.click(c.x + 30, c.y + 30);
    assert.equal(await page.evaluate(() => window._isolatedStackId), null);
    assert.deepEqual((await stackState()).map((s) => s.cell), [0.97, 0.97, 0.97]);

    // an isolation naming a stack that is gone ends with the next pass
    await page.evaluate(() => {
      window.setActiveStack(2);
      window._isolatedStackId = 2;
      window.stacks = window.stacks.slice(0, 2);
      window.activeStackId = 0;
      window.applyIsolate();
    });
    assert.equal(await page.evaluate(() => window._isolatedStackId), null);

    // the toggle off: unlit, nothing isolated
    await page.locator('#btnIsolate3D').click();
    assert.deepEqual(await look(), ['ISOLATE ○', 'rgb(100, 116, 139)', false, false, null]);
  });
});

test('a 3 px press and release over a cell opens its bar\'s heatmap, a 4 px one does not; another stack\'s cell activates it', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(setUp, { layout: [[0, 0], [0, 28]], ann: false });
    await page.evaluate(() => {
      window.__opened = [];
      window.openHeatmap = (li) => window.__opened.push(li);
    });
    await frames(page);
    // seen from +X: the face of position F, bar 5 (index 4), row 5
    const at = await project(page, [3, 6.75 - 4 * 1.5, 12 - 4.5 * 3]);
    const press = async ([x, y], dx) => {
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx, y);
      await page.mouse.up();
    };
    await press(at, 3);
    assert.deepEqual(await page.evaluate(() => [window.__opened, window.activeStackId]), [[4], 0]);
    await press(at, 4);
    assert.deepEqual(await page.evaluate(() => window.__opened), [4]);

    // stack 2 stands in front, to the left on the screen: its bar 3
    const other = await project(page, [3, 6.75 - 2 * 1.5, 28 + 12 - 5.5 * 3]);
    await page.mouse.click(...other);
    assert.deepEqual(await page.evaluate(() => [window.__opened, window.activeStackId]), [[4, 2], 1]);
    await page.waitForFunction(() => !document.getElementById('loadingOverlay').classList.contains('show'));
  });
});

test('hover: the tooltip\'s texts and colours, a name with markup shown literally, the pointer over clickable labels', async () => {
  await withPage(env, {}, async ({ page, externalRequests }) => {
    await page.evaluate(setUp, { value: 12.3, minT: 0, maxT: 100, names: ['<b>x</b>'], ann: false });
    await page.evaluate(() => { window.stacks[0].color = '#3b82f6'; window.buildScene(); });
    await frames(page);
    const at = await project(page, [3, 6.75 - 4 * 1.5, 12 - 4.5 * 3]);
    await page.mouse.move(at[0], at[1]);
    await page.waitForFunction(() => document.getElementById('tip').style.display === 'block');
    const tip = await page.evaluate(() => {
      const t = document.getElementById('tip');
      const [l1, l2, l3] = t.children;
      const vp = document.getElementById('vp').getBoundingClientRect();
      return {
        lines: [l1.textContent, l2.textContent, l3.textContent],
        markup: l1.querySelectorAll('b').length,
        dot: l1.children[0].style.backgroundColor, name: l1.children[1].style.color,
        swatch: l2.children[0].style.backgroundColor, scaleColor: l3.children[0].style.color,
        at: [parseFloat(t.style.left) + vp.left, parseFloat(t.style.top) + vp.top],
      };
    });
    assert.deepEqual(tip.lines, ['<b>x</b>', 'Layer 5 · Row 5 · Pos F', '12.30% \u00a012% of scale']);
    assert.equal(tip.markup, 0);
    assert.deepEqual([tip.dot, tip.name], ['rgb(59, 130, 246)', 'rgb(59, 130, 246)']);
    // 12.3 on the heat scheme from 0 to 100
    const swatch = await page.evaluate(() => `rgb(${window.tColor(12.3, 0, 100).map(Math.round).join(', ')})`);
    assert.equal(tip.swatch, swatch);
    assert.equal(tip.scaleColor, 'rgb(176, 160, 144)');
    // the pointer's position as the event gives it, in whole pixels
    assert.ok(Math.abs(tip.at[0] - (at[0] + 14)) < 1 && Math.abs(tip.at[1] - (at[1] - 64)) < 1, `${tip.at} for ${at}`);
    assert.equal(await page.evaluate(() => document.getElementById('c').style.cursor), '');

    // over a bar tag: the pointer cursor, no tooltip
    const tagAt = await project(page, [0, 0.75, 13.5]);
    await page.mouse.move(...tagAt);
    await page.waitForFunction(() => document.getElementById('c').style.cursor === 'pointer');
    assert.equal(await page.evaluate(() => document.getElementById('tip').style.display), 'none');

    // over the floor label nearest the viewer: its hover face
    const right = await page.evaluate(() => window.floorLabelSprites.find((s) => s.userData.dir === 'right').position.toArray());
    await page.mouse.move(...(await project(page, right)));
    await page.waitForFunction(() => {
      const sp = window.floorLabelSprites.find((s) => s.userData.dir === 'right');
      return sp.material.map === sp.userData.texHover && document.getElementById('c').style.cursor === 'pointer';
    });
    // off the canvas: the tooltip goes, the faces and the cursor return
    await page.mouse.move(at[0], at[1]);
    await page.waitForFunction(() => document.getElementById('tip').style.display === 'block');
    await page.mouse.move(1200, 300);
    await page.waitForFunction(() => document.getElementById('tip').style.display === 'none');
    assert.equal(await page.evaluate(() => window.floorLabelSprites.every((s) => s.material.map === s.userData.texNormal)), true);

    // a colour from a file that is no colour draws nothing and fetches nothing
    await page.evaluate(() => { window.stacks[0].color = 'url(http://example.com/x.png)'; });
    await page.mouse.move(at[0], at[1]);
    await page.waitForFunction(() => document.getElementById('tip').style.display === 'block');
    assert.equal(await page.evaluate(() => document.getElementById('tip').children[0].children[0].style.backgroundColor), '');
    assert.deepEqual(externalRequests, []);
  });
});

test('hover near the top edge of the view: the tooltip stays inside the view with its stack and bar lines', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(setUp, { value: 12.3, minT: 0, maxT: 100, names: ['Kiln A east'], ann: false });
    await frames(page);
    // the face of position F on the top bar, row 5, brought 10 px below the view's top edge
    const face = [3, 6.75, 12 - 4.5 * 3];
    await page.evaluate(([p, want]) => {
      const vp = document.getElementById('vp').getBoundingClientRect();
      for (let i = 0; i < 30; i++) {
        const y = ((1 - new window.THREE.Vector3(...p).project(window.camera).y) / 2) * vp.height;
        window.orb.panY -= (y - want) * (2 * window.orb.r * Math.tan((21 * Math.PI) / 180)) / vp.height;
        window.camUpdate();
        window.camera.updateMatrixWorld();
      }
    }, [face, 10]);
    await frames(page);
    const at = await project(page, face);
    const vp = await page.evaluate(() => document.getElementById('vp').getBoundingClientRect().toJSON());
    assert.ok(Math.abs(at[1] - vp.top - 10) < 1, `the face is ${at[1] - vp.top} px below the top`);
    await page.mouse.move(at[0], at[1]);
    await page.waitForFunction(() => document.getElementById('tip').style.display === 'block');
    const tip = await page.evaluate(() => {
      const t = document.getElementById('tip');
      return { box: t.getBoundingClientRect().toJSON(), lines: [...t.children].map((l) => l.textContent) };
    });
    assert.deepEqual(tip.lines, ['Kiln A east', 'Layer 1 · Row 5 · Pos F', '12.30% \u00a012% of scale']);
    assert.ok(tip.box.top >= vp.top && tip.box.bottom <= vp.bottom && tip.box.left >= vp.left && tip.box.right <= vp.right,
      `tooltip ${JSON.stringify(tip.box)} inside view ${JSON.stringify(vp)}`);
  });
});

test('no value label shows after a build until the camera moves; then two bars of the active stack, or all in Full View', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(setUp, { layout: [[0, 0], [10, 0]] });
    const shown = () => page.evaluate(() => {
      const by = {};
      for (const s of window.labelSprites) {
        if (s.userData.isStackLabel || !s.visible) continue;
        const k = `${s.userData.stackId}:${s.userData.layer}`;
        by[k] = (by[k] || 0) + 1;
      }
      return by;
    });
    await frames(page);
    assert.deepEqual(await shown(), {});
    const c = await page.locator('#c').boundingBox();
    await page.mouse.move(c.x + c.width / 2, c.y + c.height / 2);
    await page.mouse.wheel(0, 1);
    await page.waitForFunction(() => window._labelActive === true);
    // looked at the stack's centre height: bars 4 and 5, each drawn by a sprite
    assert.deepEqual(await shown(), { '0:4': 48, '0:5': 48 });
    await frames(page);
    assert.equal(await page.evaluate(() => window._pooledLabels()), 96);
    // a hidden bar shows no labels
    await page.evaluate(() => {
      window.S().visibleLayers.add(4);
      window.applyLayerVisibilityFast(window.S());
      window.camUpdate();
    });
    assert.deepEqual(await shown(), { '0:4': 48 });

    await page.evaluate(() => { window._labelShowAll = true; window.camUpdate(); });
    const all = await shown();
    assert.equal(Object.keys(all).length, 9);
    assert.ok(Object.keys(all).every((k) => k.startsWith('0:') && k !== '0:5'));

    await page.evaluate(() => window.buildScene());
    assert.deepEqual(await shown(), {});
    await frames(page);
    assert.equal(await page.evaluate(() => window._pooledLabels()), 0);
    assert.deepEqual(await page.evaluate(() => [window._labelActive, window._labelShowAll]), [false, false]);
  });
});

test('screenshots: the default stack and a kiln of four with every overlay on', async () => {
  await withPage(env, {}, async ({ page }) => {
    const flags = { '1-0-5-0': 'oob', '1-1-5-0': 'oob', '3-0-5-0': 'outlier' };
    const view = (o) => page.evaluate((orb) => {
      Object.assign(window.orb, orb);
      window._labelActive = true;
      window.camUpdate();
    }, o);
    await page.evaluate(setUp, { flags });
    await view({ theta: Math.PI / 4, phi: 1.05 });
    await frames(page, 3);
    const one = await page.evaluate(() => ({
      tags: window.layerLabelSprites.length, names: window.labelSprites.filter((s) => s.userData.isNameSprite).length,
      floor: window.ovenFloorObjs.length, anns: window.annObjs.length, flags: window.outlines.filter((o) => o.userData.isSmartFlag).length,
    }));
    assert.deepEqual(one, { tags: 10, names: 1, floor: 7, anns: 40, flags: 3 });
    await screenshot(page, 'scene-overlays-default-stack');

    await page.evaluate(setUp, { layout: [[0, 0], [10, 0], [0, 28], [10, 28]], flags });
    await view({ theta: Math.PI / 4, phi: 1.0, r: 95, px: 5, py: 0, pz: 14 });
    await frames(page, 3);
    const calls = await page.evaluate(() => window.renderer.info.render.calls);
    // cells, 4 batches, the floor's 7, and per stack 10 tags, a name and 20 flags, plus shown value labels
    const labels = await page.evaluate(() => window.labelSprites.filter((s) => s.visible && !s.userData.isStackLabel).length);
    assert.equal(calls, 1 + 4 + 3 + 4 + 4 * (10 + 1 + 20) + labels);
    await screenshot(page, 'scene-overlays-kiln-of-4');
  });
});
