// The 3D scene in the real page with software WebGL: rebuild requests and the
// loading overlay, the cells of a stack, ghosts, clearing, the orbit camera,
// the GPU context coming and going, and the compass.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, screenshot, box } from './harness.mjs';

const env = useBrowser();

// In the page: demo-like readings (480, dry top, wet bottom, one decimal) put
// straight into the active stack, as a load would leave it.
function putReadings({ build = 'async', label = 'LOADING' } = {}) {
  const d = [];
  let seed = 7;
  const rand = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  for (let li = 0; li < 10; li++) for (let ri = 0; ri < 8; ri++) for (let pi = 0; pi < 6; pi++) {
    let v = 9 + 2 * li;
    if (pi === 0 || pi === 5) v -= 2.5;
    if (ri === 0 || ri === 7) v += 1.8;
    if (pi === 2 || pi === 3) v += 1.2;
    v += (rand() - 0.5) * 3.5;
    d.push(Math.round(Math.min(32, Math.max(6, v)) * 10) / 10);
  }
  Object.assign(window.S(), { data: d, nLayers: 10, nRows: 8, nPos: 6 });
  window.minT = 6;
  window.maxT = 32;
  window.autoCameraDone = false;
  document.getElementById('emptyState').classList.remove('show');
  if (build === 'async') window.buildSceneAsync(label);
  else window.buildScene();
}

const overlayShown = () => document.getElementById('loadingOverlay').classList.contains('show');
const waitBuilt = (page, count = 480) => page.waitForFunction(
  (n) => window._cellInstMesh && window._cellInstMesh.count === n && !document.getElementById('loadingOverlay').classList.contains('show'), count);
const frames = (page, n = 2) => page.evaluate((k) => new Promise((ok) => {
  const step = () => (k-- <= 0 ? ok() : requestAnimationFrame(step));
  step();
}), n);

test('readings build 480 coloured cells under the overlay, with records, edges and hidden value labels', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(putReadings);
    assert.equal(await page.evaluate(overlayShown), true);
    assert.equal(await page.locator('#loadingLabel').textContent(), 'LOADING');
    await waitBuilt(page);

    const s = await page.evaluate(() => {
      const st = window.S();
      const mesh = window._cellInstMesh;
      return {
        meta: window._instanceMeta.length,
        slots: mesh.instanceMatrix.count,
        colours: mesh.instanceColor.count,
        cellMeshes: window.cellMeshes.length === 1 && window.cellMeshes[0] === mesh,
        lists: [st.meshes.length, st.edges.length, st.labels.length],
        indices: st.meshes.every((m, k) => m._instIdx === k) && st.labels.every((l, k) => l.userData.instIdx === k),
        labelsHidden: st.labels.every((l) => l.visible === false),
        labelTags: st.labels[57].userData,
        first: window._instanceMeta[0],
        last: window._instanceMeta[479],
        opaque: mesh.material.transparent === false && mesh.material.depthWrite === true,
        orb: [window.orb.r, window.orb.px, window.orb.panX],
        autoCameraDone: window.autoCameraDone,
        edgeOpacity: st.edges[0].material.opacity,
      };
    });
    assert.equal(s.meta, 480);
    assert.deepEqual([s.slots, s.colours], [480, 480]);
    assert.equal(s.cellMeshes, true);
    assert.deepEqual(s.lists, [480, 480, 480]);
    assert.equal(s.indices, true);
    assert.equal(s.labelsHidden, true);
    assert.deepEqual(s.labelTags, { stackId: 0, layer: 2, instIdx: 57 });
    const { v: v0, ...first } = s.first;
    assert.equal(typeof v0, 'number');
    assert.deepEqual(first, { layer: 1, row: 1, pos: 'A', stackId: 0, stackName: 'Stack 1', layerIdx: 0, x: -2.5, y: 6.75, z: 10.5, sx: 0.97, sy: 0.97, sz: 2.91 });
    assert.deepEqual([s.last.layer, s.last.row, s.last.pos, s.last.x, s.last.y, s.last.z], [10, 8, 'F', 2.5, -6.75, -10.5]);
    assert.equal(s.opaque, true);
    assert.deepEqual(s.orb, [62.400000000000006, 0, 0]);
    assert.equal(s.autoCameraDone, true);
    assert.equal(s.edgeOpacity, 0.6);

    // The picture: blue (dry) cells at the top, orange-red (wet) ones below.
    await frames(page);
    await screenshot(page, 'scene-480-cells');
    const px = await page.evaluate(async () => {
      const img = new Image();
      img.src = document.getElementById('c').toDataURL();
      await img.decode();
      const cv = document.createElement('canvas');
      cv.width = img.width;
      cv.height = img.height;
      const ctx = cv.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const d = ctx.getImageData(0, 0, cv.width, cv.height).data;
      let blue = 0, red = 0, bright = 0;
      const blueY = [], redY = [];
      for (let i = 0; i < d.length; i += 16) {
        const [r, g, b] = [d[i], d[i + 1], d[i + 2]];
        const y = Math.floor(i / 4 / cv.width);
        if (Math.max(r, g, b) > 90) bright++;
        if (b > 150 && b > r + 60) { blue++; blueY.push(y); }
        if (r > 150 && r > b + 80 && g < 170) { red++; redY.push(y); }
      }
      const mean = (a) => a.reduce((s, x) => s + x, 0) / a.length;
      return { blue, red, bright, total: d.length / 16, blueY: mean(blueY), redY: mean(redY) };
    });
    assert.ok(px.bright > px.total * 0.05, `too few lit pixels: ${px.bright} of ${px.total}`);
    assert.ok(px.blue > 200 && px.red > 200, `blue ${px.blue}, red ${px.red}`);
    assert.ok(px.blueY < px.redY, 'dry bars above wet ones');
  });
});

// Before the page's scripts: numbers the animation frames and marks the time
// inside a frame callback, so a test can tell in which frame something happened.
function countFrames() {
  const raf = window.requestAnimationFrame.bind(window);
  window.__frame = 0;
  window.__inFrame = false;
  window.requestAnimationFrame = (cb) => raf((t) => {
    window.__frame++;
    window.__inFrame = true;
    try {
      cb(t);
    } finally {
      window.__inFrame = false;
    }
  });
}

// In the page: notes the frame number at which every new cell mesh enters the
// scene (inside the build) and at which the overlay is hidden.
function watchBuilds() {
  window.__builds = [];
  window.__hides = [];
  const add = window.scene.add.bind(window.scene);
  window.scene.add = (...objs) => {
    if (objs.some((o) => o.isInstancedMesh)) window.__builds.push(window.__frame);
    return add(...objs);
  };
  const cl = document.getElementById('loadingOverlay').classList;
  const remove = cl.remove.bind(cl);
  cl.remove = (...names) => {
    if (names.includes('show') && cl.contains('show')) window.__hides.push([window.__frame, window.__inFrame]);
    return remove(...names);
  };
}

test('a debounced rebuild shows its caption at once and the overlay goes on the first frame after the build', async () => {
  await withPage(env, { initScript: countFrames }, async ({ page }) => {
    await page.evaluate(() => { window.showEdge = false; });
    await page.evaluate(putReadings);
    await waitBuilt(page);
    await page.evaluate(watchBuilds);
    const atOnce = await page.evaluate(() => {
      window.__t0 = performance.now();
      window.buildSceneDebounced('ACTIVE-STACK', 80);
      return [document.getElementById('loadingLabel').textContent, document.getElementById('loadingOverlay').classList.contains('show')];
    });
    assert.deepEqual(atOnce, ['ACTIVE-STACK', true]);
    await page.waitForFunction(() => window.__hides.length > 0);
    const r = await page.evaluate(() => ({ builds: window.__builds, hides: window.__hides }));
    assert.equal(r.builds.length, 1);
    // hidden by the render loop, inside the first frame that follows the build
    assert.deepEqual(r.hides, [[r.builds[0] + 1, true]]);
  });
});

test('request forms: a debounced burst builds once under the last caption, overlay requests build each, failures are logged, a click dismisses', async () => {
  await withPage(env, { initScript: countFrames }, async ({ page, consoleErrors }) => {
    await page.evaluate(() => { window.showEdge = false; });
    await page.evaluate(putReadings);
    await waitBuilt(page);
    await page.evaluate(watchBuilds);
    const hidden = () => page.waitForFunction(() => !document.getElementById('loadingOverlay').classList.contains('show'));
    const countBuilds = async (fn) => {
      await page.evaluate(() => { window.__builds = []; });
      await page.evaluate(fn);
      await hidden();
      return page.evaluate(() => window.__builds.length);
    };

    // three debounced requests 50 ms apart: one build, 120 ms after the last
    const burst = await countBuilds(async () => {
      window.buildSceneDebounced('LAYERS');
      await new Promise((ok) => setTimeout(ok, 50));
      window.buildSceneDebounced('ROWS');
      await new Promise((ok) => setTimeout(ok, 50));
      window.buildSceneDebounced('POSITIONS');
      window.__captionAfterBurst = document.getElementById('loadingLabel').textContent;
    });
    assert.equal(burst, 1);
    assert.equal(await page.evaluate(() => window.__captionAfterBurst), 'POSITIONS');

    // two overlay requests 10 ms apart: two builds
    const pair = await countBuilds(async () => {
      window.buildSceneAsync('UPDATING');
      await new Promise((ok) => setTimeout(ok, 10));
      window.buildSceneAsync('UPDATING');
    });
    // the overlay goes after the first; the second still builds
    await page.waitForFunction(() => window.__builds.length === 2);
    assert.ok(pair >= 1);

    // default captions
    assert.deepEqual(await page.evaluate(() => {
      window.__builds = [];
      const out = [];
      window.buildSceneAsync();
      out.push(document.getElementById('loadingLabel').textContent);
      window.buildSceneDebounced();
      out.push(document.getElementById('loadingLabel').textContent);
      return out;
    }), ['REBUILDING', 'UPDATING']);
    // The overlay goes after the first build, while the debounced one is
    // still to come; that one must have run, or its hide would take down
    // the overlay of the failing build below before that build ran.
    await page.waitForFunction(() => window.__builds.length === 2);
    await hidden();

    // a build that fails under an overlay request is logged and the overlay still goes
    await page.evaluate(() => {
      Object.defineProperty(window.S(), 'barW', { get() { throw new Error('bar width unreadable'); }, configurable: true });
      window.buildSceneAsync('ANALYSIS');
    });
    await page.waitForFunction(() => !document.getElementById('loadingOverlay').classList.contains('show'));
    assert.ok(consoleErrors.some((t) => t.startsWith('buildScene error:') && t.includes('bar width unreadable')), consoleErrors.join('\n'));
    await page.evaluate(() => {
      delete window.S().barW;
      window.S().barW = 6;
    });

    // a click hides the overlay at once; the pending build still runs
    const dismissed = await page.evaluate(() => {
      window.__builds = [];
      window.buildSceneAsync('RESET');
      const ov = document.getElementById('loadingOverlay');
      ov.click();
      return ov.classList.contains('show');
    });
    assert.equal(dismissed, false);
    await page.waitForFunction(() => window.__builds.length === 1);
    assert.equal(await page.getAttribute('#loadingOverlay', 'title'), 'Click to dismiss');
  });
});

test('ghosts without readings, hidden bars, opacity, clearing and rebuilding without leftovers', async () => {
  await withPage(env, {}, async ({ page }) => {
    const empty = await page.evaluate(() => {
      window.buildScene();
      const mesh = window._cellInstMesh;
      const st = window.S();
      const drop = window.labelSprites.filter((s) => s.userData.isStackLabel);
      return {
        slots: mesh.instanceMatrix.count, drawn: mesh.count, cellMeshes: window.cellMeshes.length,
        outlines: st.outlines.length, meta: window._instanceMeta.length, drop: drop.map((s) => s.userData),
        dropPos: drop.map((s) => [s.position.y, s.scale.x, s.scale.y].map((x) => +x.toFixed(3))),
      };
    });
    // 480 faint cell boxes, 10 bar outlines, the stack box and the drop label
    assert.deepEqual(empty, { slots: 1, drawn: 0, cellMeshes: 1, outlines: 492, meta: 0, drop: [{ isStackLabel: true, stackId: 0 }], dropPos: [[8.65, 9.6, 2.112]] });

    const hidden = await page.evaluate(() => {
      window.S().visibleLayers = new Set([2]);
      window.fillAlpha = 0.98;
      window.showVal = false;
      window.showEdge = false;
      const d = [];
      for (let i = 0; i < 480; i++) d.push(10 + (i % 10));
      window.S().data = d;
      window.buildScene();
      const mesh = window._cellInstMesh;
      const m = new window.THREE.Matrix4();
      const rec = window._instanceMeta.find((r) => r.layerIdx === 2);
      const i = window._instanceMeta.indexOf(rec);
      mesh.getMatrixAt(i, m);
      const shownM = new window.THREE.Matrix4();
      mesh.getMatrixAt(0, shownM);
      const st = window.S();
      const out = {
        hiddenRecords: window._instanceMeta.filter((r) => r.layerIdx === 2).length,
        recScale: [rec.sx, rec.sy, rec.sz],
        matrixScale: [m.elements[0], m.elements[5], m.elements[10]],
        matrixPos: [m.elements[12], m.elements[13], m.elements[14]],
        shownScale: [shownM.elements[0], shownM.elements[5], shownM.elements[10]].map((x) => +x.toFixed(5)),
        transparent: mesh.material.transparent, depthWrite: mesh.material.depthWrite,
        lists: [st.edges.length, st.labels.length],
      };
      window.fillAlpha = 0.99;
      window.buildScene();
      out.transparentAt099 = window._cellInstMesh.material.transparent;
      out.depthWriteAt099 = window._cellInstMesh.material.depthWrite;
      return out;
    });
    assert.equal(hidden.hiddenRecords, 48);
    assert.deepEqual(hidden.recScale, [0.97, 0.97, 2.91]);
    assert.deepEqual(hidden.matrixScale, [0, 0, 0]);
    assert.deepEqual(hidden.matrixPos, [-2.5, 3.75, 10.5]);
    assert.deepEqual(hidden.shownScale, [0.97, 0.97, 2.91]);
    // 0.98 builds see-through cells that write no depth, 0.99 solid ones that do
    assert.deepEqual([hidden.transparent, hidden.depthWrite, hidden.transparentAt099, hidden.depthWriteAt099], [true, false, false, true]);
    assert.deepEqual(hidden.lists, [0, 0]);

    const cleared = await page.evaluate(() => {
      window.showVal = true;
      window.showEdge = true;
      window.buildScene();
      const withAll = window.scene.children.length;
      window.buildScene();
      const again = window.scene.children.length;
      window.clearScene();
      const st = window.S();
      return {
        withAll, again, mesh: window._cellInstMesh, meta: window._instanceMeta.length,
        left: window.scene.children.map((c) => c.type),
        registries: [window.labelSprites.length, window.edgeLines.length, window.cellMeshes.length],
        lists: ['meshes', 'edges', 'outlines', 'labels', 'anns', 'gaps'].map((k) => st[k].length),
        textures: window._labelCacheSize(),
      };
    });
    // lights, the cell mesh, the value labels' sprite pool, 10 layer tags,
    // the name label, the floor's plane, grid, border and 4 labels, and one
    // drawn batch each for the edge boxes and outlines, the dividers and the
    // gap planes
    assert.equal(cleared.withAll, 3 + 1 + 1 + 10 + 1 + 7 + 3);
    assert.equal(cleared.again, cleared.withAll);
    assert.equal(cleared.mesh, null);
    assert.equal(cleared.meta, 0);
    assert.deepEqual(cleared.left, ['AmbientLight', 'DirectionalLight', 'DirectionalLight']);
    assert.deepEqual(cleared.registries, [0, 0, 0]);
    assert.deepEqual(cleared.lists, [0, 0, 0, 0, 0, 0]);
    assert.equal(cleared.textures, 0);
  });
});

test('value labels of equal text and colour share one texture; what each label shows is its own reading', async () => {
  await withPage(env, {}, async ({ page }) => {
    const r = await page.evaluate(() => {
      // 480 readings over 12 distinct values
      window.showEdge = false;
      const d = [];
      for (let i = 0; i < 480; i++) d.push(8 + (i % 12) * 1.5);
      window.S().data = d;
      window.buildScene();
      const labels = window.S().labels;
      const maps = new Set(labels.map((l) => l.material.map));
      const byValue = new Map();
      let consistent = true;
      for (const l of labels) {
        const v = window._instanceMeta[l.userData.instIdx].v;
        if (!byValue.has(v)) byValue.set(v, l.material.map);
        else if (byValue.get(v) !== l.material.map) consistent = false;
      }
      // hidden labels have not drawn their canvases; asking for the image draws it
      const drawnAfterBuild = window._labelCanvasCount('value');
      const img = labels[0].material.map.image;
      const px = img.getContext('2d').getImageData(256, 128, 1, 1).data;
      return {
        textures: maps.size, cache: window._labelCacheSize('value'), consistent, size: [img.width, img.height],
        drawnAfterBuild, drawnAfterRead: window._labelCanvasCount('value'), inked: px[3] > 0,
      };
    });
    assert.deepEqual(r, { textures: 12, cache: 12, consistent: true, size: [512, 256], drawnAfterBuild: 0, drawnAfterRead: 1, inked: true });

    // a label the renderer draws gets its canvas on the way
    const shown = await page.evaluate(async () => {
      const l = window.S().labels[100];
      l.visible = true;
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      return [window._labelCanvasCount('value'), l.material.map.image.width];
    });
    assert.deepEqual(shown, [2, 512]);
  });
});

test('dragging orbits and pans, the wheel zooms without scrolling the page, Reset and the invert toggles', async () => {
  await withPage(env, {}, async ({ page }) => {
    // edges and labels off: cheap frames, so input events are not held up
    await page.evaluate(() => { window.showEdge = false; window.showVal = false; });
    await page.evaluate(putReadings);
    await waitBuilt(page);
    const orb = () => page.evaluate(() => ({ ...window.orb }));
    const start = await orb();
    const c = await page.locator('#c').boundingBox();
    const cx = c.x + c.width / 2, cy = c.y + c.height / 2;

    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.move(cx + 100, cy + 50, { steps: 4 });
    await page.mouse.up();
    const dragged = await orb();
    assert.ok(Math.abs(dragged.theta - (start.theta - 0.7)) < 1e-9, `theta ${dragged.theta}`);
    assert.ok(Math.abs(dragged.phi - (start.phi - 0.35)) < 1e-9, `phi ${dragged.phi}`);
    assert.deepEqual([dragged._downX, dragged._downY], [cx, cy]);
    const camMoved = await page.evaluate(() => window.camera.position.toArray());
    assert.notDeepEqual(camMoved, [0, 0, 0]);

    // a move with no button held changes nothing
    await page.mouse.move(cx - 200, cy - 100);
    assert.equal((await orb()).theta, dragged.theta);

    await page.mouse.move(cx, cy);
    await page.mouse.down({ button: 'right' });
    await page.mouse.move(cx + 50, cy + 20, { steps: 2 });
    await page.mouse.up({ button: 'right' });
    const panned = await orb();
    const speed = Math.max(panned.r * 0.0008, 0.012);
    assert.ok(Math.abs(panned.panX + 50 * speed) < 1e-9 && Math.abs(panned.panY - 20 * speed) < 1e-9, `pan ${panned.panX}, ${panned.panY}`);
    assert.equal(panned.theta, dragged.theta);

    await page.evaluate(() => {
      window.__wheel = [];
      window.addEventListener('wheel', (e) => window.__wheel.push(e.defaultPrevented));
    });
    await page.mouse.move(cx, cy);
    await page.mouse.wheel(0, 100);
    await page.waitForFunction(() => window.__wheel.length === 1);
    const zoomed = await orb();
    assert.ok(Math.abs(zoomed.r - (panned.r + 6)) < 1e-9, `r ${zoomed.r}`);
    assert.deepEqual(await page.evaluate(() => window.__wheel), [true]);
    assert.deepEqual(await page.evaluate(() => [window.scrollY, document.scrollingElement.scrollTop, document.getElementById('vp').scrollTop]), [0, 0, 0]);
    await page.mouse.wheel(0, -5000);
    await page.waitForFunction(() => window.orb.r === 2);
    await page.mouse.wheel(0, 50000);
    await page.waitForFunction(() => window.orb.r === 800);

    const menu = await page.evaluate(() => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.getElementById('c').dispatchEvent(e);
      return e.defaultPrevented;
    });
    assert.equal(menu, true);

    // Reset: start angles, and the fit of the reset stack
    await page.evaluate(() => { window.S().barGap = 2; });
    await page.locator('#btnReset').click();
    const reset = await orb();
    assert.deepEqual([reset.theta, reset.phi, reset.r, reset.px, reset.py, reset.pz, reset.panX, reset.panY],
      [Math.PI / 2, 1.1, 62.400000000000006, 0, 0, 0, 0, 0]);
    assert.equal(await page.evaluate(() => window.S().barGap), 0.5);

    // invert X: the toggle lights, rebuilds, and a drag to the right turns theta up
    const before = await page.evaluate(() => window._cellInstMesh);
    await page.evaluate(() => { window.__m = window._cellInstMesh; document.getElementById('tInvertX').click(); });
    assert.deepEqual(await page.evaluate(() => [document.getElementById('tInvertX').classList.contains('on'), window.invertControlsX, window._cellInstMesh !== window.__m]), [true, true, true]);
    assert.ok(before);
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.move(cx + 100, cy, { steps: 2 });
    await page.mouse.up();
    assert.ok(Math.abs((await orb()).theta - (Math.PI / 2 + 0.7)) < 1e-9);
    await page.evaluate(() => document.getElementById('tInvertY').click());
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.mouse.move(cx, cy + 10, { steps: 1 });
    await page.mouse.up();
    assert.ok(Math.abs((await orb()).phi - (1.1 + 0.07)) < 1e-9);
  });
});

test('resizing follows the viewport; a viewport without area leaves the camera as it was', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(() => { window.showEdge = false; });
    await page.evaluate(putReadings);
    await waitBuilt(page);
    const state = () => page.evaluate(() => ({
      w: document.getElementById('c').width, aspect: window.camera.aspect,
      vp: document.getElementById('vp').clientWidth / document.getElementById('vp').clientHeight,
      pos: window.camera.position.toArray(),
    }));
    const a = await state();
    assert.ok(Math.abs(a.aspect - a.vp) < 1e-9);
    await page.setViewportSize({ width: 1000, height: 700 });
    await page.waitForFunction((w) => document.getElementById('c').width !== w, a.w);
    const b = await state();
    assert.ok(Math.abs(b.aspect - b.vp) < 1e-9);
    assert.notEqual(b.aspect, a.aspect);
    assert.deepEqual(b.pos, a.pos);

    await page.evaluate(() => {
      document.getElementById('vp').style.display = 'none';
      window.dispatchEvent(new Event('resize'));
    });
    await frames(page);
    const c = await state();
    assert.equal(c.aspect, b.aspect);
    assert.ok(await page.evaluate(() => window.camera.projectionMatrix.elements.every(Number.isFinite)));
  });
});

test('a lost GPU context shows the toast; its return rebuilds the scene', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(() => { window.showEdge = false; });
    await page.evaluate(putReadings);
    await waitBuilt(page);
    await frames(page, 2);
    const callsBefore = await page.evaluate(() => window.renderer.info.render.calls);
    await page.evaluate(() => {
      const cv = document.getElementById('c');
      const gl = cv.getContext('webgl2') || cv.getContext('webgl');
      window.__lose = gl.getExtension('WEBGL_lose_context');
      window.__before = window._cellInstMesh;
      window.__lose.loseContext();
    });
    await page.waitForFunction(() => document.getElementById('reportToastPath').textContent !== '' && document.getElementById('reportSaveToast').style.display === 'flex');
    assert.equal(await page.locator('#reportToastPath').textContent(), '3D view lost GPU context — try Reset or close other apps to free GPU memory.');
    assert.equal(await page.locator('#reportToastTitle').textContent(), 'Error');

    await page.evaluate(() => {
      window.__captions = [];
      new MutationObserver(() => window.__captions.push(document.getElementById('loadingLabel').textContent))
        .observe(document.getElementById('loadingLabel'), { childList: true, characterData: true, subtree: true });
      window.__lose.restoreContext();
    });
    await page.waitForFunction(() => window._cellInstMesh !== window.__before && window._cellInstMesh.count === 480
      && !document.getElementById('loadingOverlay').classList.contains('show'));
    assert.deepEqual(await page.evaluate(() => window.__captions), ['context-restored']);
    await frames(page, 3);
    // drawing again, as much as before the loss
    assert.equal(await page.evaluate(() => window.renderer.info.render.calls), callsBefore);
  });
});

// Records, before the page's scripts run, every text drawn in the name
// label's font (bold 23 px) and the drop-CSV label's (bold 21 px).
function spyLabelText() {
  window.__labelText = { name: [], drop: [] };
  const fill = CanvasRenderingContext2D.prototype.fillText;
  CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
    if (this.font.startsWith('bold 23px')) window.__labelText.name.push(String(text));
    if (this.font.startsWith('bold 21px')) window.__labelText.drop.push(String(text));
    return fill.call(this, text, ...rest);
  };
}

test('name and drop-CSV labels cut a long name between characters, never inside one', async () => {
  // [name, name label of a stack with readings, drop label of one without]
  const cases = [
    // 16 characters in 20 UTF-16 units: whole on the name label, past 14 on the drop label
    ['Kiln A east 🔥🔥🔥🔥', 'Kiln A east 🔥🔥🔥🔥', 'Kiln A east 🔥…'],
    // e and a combining diaeresis are one character: the cut keeps them together
    ['Kiln 7 west – Noe\u0308l side', 'Kiln 7 west – Noe\u0308…', 'Kiln 7 west –…'],
    ['Dryer 🔥🔥🔥🔥🔥🔥', 'Dryer 🔥🔥🔥🔥🔥🔥', 'Dryer 🔥🔥🔥🔥🔥🔥'],
    // emoji joined by zero-width joiners are one character each
    ['Ke\u0301 Ofen Nord 1👩‍🔬👩‍🔬👩‍🔬👩‍🔬👩‍🔬', 'Ke\u0301 Ofen Nord 1👩‍🔬👩‍🔬👩‍🔬…', 'Ke\u0301 Ofen Nord …'],
  ];
  await withPage(env, { initScript: spyLabelText }, async ({ page }) => {
    for (const [name, label, drop] of cases) {
      await page.evaluate((n) => {
        const [full] = window.stacks;
        if (window.stacks.length < 2) window.stacks.push(window.makeStack(1));
        full.name = n;
        window.stacks[1].name = n;
        if (full.data.length === 0) {
          Object.assign(full, { data: [10, 11, 12, 13], nLayers: 1, nRows: 2, nPos: 2 });
        }
        window.__labelText = { name: [], drop: [] };
        window.autoCameraDone = false;
        window.buildScene();
      }, name);
      // A label canvas is drawn when the renderer first shows its label.
      await page.waitForFunction(() => window.__labelText.name.length > 0 && window.__labelText.drop.length > 0);
      const drawn = await page.evaluate(() => ({ name: [...new Set(window.__labelText.name)], drop: [...new Set(window.__labelText.drop)] }));
      assert.deepEqual(drawn, { name: [label], drop: [drop] }, name);
    }
  });
});

// Records every text the compass canvas is given, before the page's scripts run.
function spyCompassText() {
  window.__compassText = [];
  const fill = CanvasRenderingContext2D.prototype.fillText;
  CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
    if (this.canvas && this.canvas.id === 'compass') window.__compassText.push(String(text));
    return fill.call(this, text, ...rest);
  };
}

test('the compass labels the three sides facing the viewer; inputs, storage and the toggle', async () => {
  await withPage(env, { initScript: spyCompassText, localStorage: { tarnwell_compass_v1: '{"front":"","top":42,"left":"North side","extra":"x"}' } }, async ({ page }) => {
    // stored labels: only non-empty texts are taken
    const inputs = await page.$$eval('.cmp-inp', (els) => Object.fromEntries(els.map((e) => [e.dataset.key, e.value])));
    assert.deepEqual(inputs, { top: 'Top', bottom: 'Bottom', front: 'Front', back: 'Back', left: 'North side', right: 'Right' });
    assert.deepEqual(await page.evaluate(() => [document.getElementById('compass').width, document.getElementById('compass').height]), [80, 80]);

    const seen = async (theta, phi) => {
      await page.evaluate(([t, p]) => { Object.assign(window.orb, { theta: t, phi: p }); window.camUpdate(); }, [theta, phi]);
      await frames(page, 1);
      await page.evaluate(() => { window.__compassText = []; });
      await frames(page, 1);
      return page.evaluate(() => [...new Set(window.__compassText)].sort());
    };
    assert.deepEqual(await seen(Math.PI / 4, 1.0), ['Fron', 'Righ', 'Top']);
    // from the front left below: left (cut to four), bottom, front
    assert.deepEqual(await seen(-Math.PI / 4, 2.2), ['Bott', 'Fron', 'Nort']);

    // clearing an input shows and stores the key itself
    await page.evaluate(() => {
      const inp = document.querySelector('.cmp-inp[data-key="bottom"]');
      inp.value = '';
      window.__compassText = [];
      inp.dispatchEvent(new Event('input'));
    });
    assert.ok(await page.evaluate(() => window.__compassText.includes('bott')), 'redrawn at once');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('tarnwell_compass_v1')).bottom), 'bottom');
    assert.deepEqual(await seen(-Math.PI / 4, 2.2), ['Fron', 'Nort', 'bott']);

    // the toggle hides the box and leaves the canvas empty; on again draws at once
    await page.evaluate(() => document.getElementById('tCompass').click());
    assert.deepEqual(await page.evaluate(() => [document.getElementById('compassBox').style.display, document.getElementById('tCompass').classList.contains('on')]), ['none', false]);
    await page.evaluate(() => { window.__compassText = []; });
    await frames(page, 2);
    assert.deepEqual(await page.evaluate(() => window.__compassText), []);
    const blank = await page.evaluate(() => {
      const cv = document.getElementById('compass');
      return cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data.every((x) => x === 0);
    });
    assert.equal(blank, true);
    await page.evaluate(() => { window.__compassText = []; document.getElementById('tCompass').click(); });
    assert.deepEqual(await page.evaluate(() => [document.getElementById('compassBox').style.display, window.__compassText.length > 0]), ['block', true]);
  });
});

// Records, before the page's scripts run, every text the compass draws, where,
// and whether the box it covers (its measured width by the font size,
// centred) lies inside the canvas.
function spyCompassBoxes() {
  window.__compassDrawn = [];
  const fill = CanvasRenderingContext2D.prototype.fillText;
  CanvasRenderingContext2D.prototype.fillText = function (text, x, y, ...rest) {
    if (this.canvas && this.canvas.id === 'compass') {
      const w = this.measureText(text).width;
      const h = parseFloat(/(\d+(?:\.\d+)?)px/.exec(this.font)[1]);
      const inside = x - w / 2 >= 0 && y - h / 2 >= 0 && x + w / 2 <= 80 && y + h / 2 <= 80;
      window.__compassDrawn.push({ text: String(text), x: Math.round(x * 100) / 100, y: Math.round(y * 100) / 100, inside });
    }
    return fill.call(this, text, x, y, ...rest);
  };
}

// 480 readings, one per line: a default stack of 10 bars, which the camera fits.
const PLAIN_480 = Array.from({ length: 480 }, (_, i) => (8 + (i % 17) * 0.7).toFixed(1)).join('\n');

test('the start camera labels the same sides, whole inside the compass, on every run and after a load', async () => {
  const runs = [];
  for (let run = 0; run < 2; run++) {
    await withPage(env, { initScript: spyCompassBoxes }, async ({ page }) => {
      const drawn = async () => {
        await frames(page, 1);
        await page.evaluate(() => { window.__compassDrawn = []; });
        await frames(page, 1);
        // one frame or more may pass meanwhile: each distinct label once
        return page.evaluate(() => [...new Set(window.__compassDrawn.map((d) => JSON.stringify(d)))].sort().map((d) => JSON.parse(d)));
      };
      const atStart = await drawn();
      // The fit after a load moves the camera back to 62.4 at the same angles;
      // the front axis then lies in the screen plane with a depth of rounding noise.
      await page.setInputFiles('#csvFile', { name: 'plain.csv', mimeType: 'text/csv', buffer: Buffer.from(PLAIN_480) });
      await waitBuilt(page);
      assert.equal(await page.evaluate(() => window.orb.r), 62.400000000000006);
      const afterLoad = await drawn();
      runs.push({ atStart, afterLoad });
      if (run === 1) {
        await screenshot(page, 'compass-start-camera');
        // the canvas is shown whole: the box's border lies outside it
        const [boxR, canvasR] = await Promise.all([box(page, '#compassBox'), box(page, '#compass')]);
        assert.deepEqual([boxR.width, boxR.height, canvasR.width, canvasR.height], [82, 82, 80, 80]);
        assert.deepEqual([canvasR.x - boxR.x, canvasR.y - boxR.y], [1, 1]);
      }
    });
  }
  const texts = (list) => [...new Set(list.map((d) => d.text))].sort();
  for (const { atStart, afterLoad } of runs) {
    assert.deepEqual(texts(atStart), ['Righ', 'Top']);
    assert.deepEqual(afterLoad, atStart, 'the load leaves the compass as it was');
    for (const d of [...atStart, ...afterLoad]) assert.ok(d.inside, JSON.stringify(d));
  }
  assert.deepEqual(runs[1], runs[0], 'the same labels in the same places on both runs');
});

test('without WebGL the page carries on: requests, the loop, the camera and the compass do not fail', async () => {
  const noWebGL = () => {
    const get = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
      return /webgl/i.test(type) ? null : get.call(this, type, ...rest);
    };
  };
  await withPage(env, { initScript: noWebGL }, async ({ page }) => {
    assert.equal(await page.evaluate(() => window.renderer === undefined || window.renderer === null), true);
    await page.evaluate(putReadings);
    await page.waitForFunction(() => !document.getElementById('loadingOverlay').classList.contains('show'));
    assert.equal(await page.evaluate(() => window._cellInstMesh), null);
    const c = await page.locator('#c').boundingBox();
    await page.mouse.move(c.x + 100, c.y + 100);
    await page.mouse.down();
    await page.mouse.move(c.x + 150, c.y + 100, { steps: 2 });
    await page.mouse.up();
    await page.mouse.wheel(0, 100);
    await page.waitForFunction(() => window.orb.r !== 62.400000000000006);
    await page.evaluate(() => window.buildSceneDebounced('ACTIVE-STACK', 10));
    await page.waitForFunction(() => !document.getElementById('loadingOverlay').classList.contains('show'));
    assert.equal(await page.locator('#emptyStateGpuNote').evaluate((el) => el.hidden), false);
  });
});
