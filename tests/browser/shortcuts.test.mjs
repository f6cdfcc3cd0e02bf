// Driving the 3D view from the keyboard, placing stacks beside the active
// one, deleting and focusing them, and the question before leaving the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, pauseClock, screenshot } from './harness.mjs';

const env = useBrowser();

// a small file of 4 bars × 8 rows × 6 positions, no header
const readings = (n, base = 10) => Array.from({ length: n }, (_, i) => (base + (i % 13) * 0.5).toFixed(1)).join('\n') + '\n';

async function settled(page) {
  await page.waitForFunction(() => window._cellInstMesh && !document.getElementById('loadingOverlay').classList.contains('show'), null, { timeout: 20000 });
}

// The demo data as a user gets it: Ctrl+D reveals the button, a click loads.
async function loadDemo(page) {
  await page.keyboard.press('Control+d');
  await page.click('#emptyDemoBtn');
  await page.waitForFunction(() => window.S().data.length === 480 && window._cellInstMesh && window._cellInstMesh.count === 480);
  await settled(page);
}

async function loadIntoActive(page, name, n) {
  const before = await page.evaluate(() => window._cellInstMesh);
  await page.setInputFiles('#csvFile', { name, mimeType: 'text/csv', buffer: Buffer.from(readings(n)) });
  await page.waitForFunction((k) => window.S().data.length === k, n);
  await settled(page);
  return before;
}

// Records, after every other listener, whether a key's default was prevented.
async function watchDefaults(page) {
  await page.evaluate(() => {
    window.__prevented = [];
    window.addEventListener('keydown', (e) => {
      window.__prevented.push([e.key, e.ctrlKey, e.defaultPrevented]);
    });
  });
}

const gapState = (page) => page.evaluate(() => ({
  slider: Number(document.getElementById('sGap').value),
  text: document.getElementById('vGap').textContent,
  gaps: window.stacks.map((s) => s.barGap),
}));

const setGapSlider = (page, v) => page.evaluate((g) => {
  const s = document.getElementById('sGap');
  s.value = String(g);
  s.dispatchEvent(new Event('input', { bubbles: true }));
}, v);

test('Ctrl+D shows and hides both demo buttons, and its default never happens, in a field either', async () => {
  await withPage(env, {}, async ({ page }) => {
    await watchDefaults(page);
    const shown = () => page.evaluate(() => ['btnDemo', 'emptyDemoBtn'].map((id) => document.getElementById(id).style.display));
    assert.deepEqual(await shown(), ['none', 'none']);
    await page.keyboard.press('Control+d');
    assert.deepEqual(await shown(), ['inline-flex', 'inline-flex']);
    assert.equal(await page.locator('#btnDemo').isVisible(), true);
    assert.equal(await page.locator('#emptyDemoBtn').isVisible(), true);
    await page.keyboard.press('Control+D');
    assert.deepEqual(await shown(), ['none', 'none']);
    // with Shift or Alt it is another combination
    await page.keyboard.press('Control+Shift+D');
    await page.keyboard.press('Control+Alt+d');
    assert.deepEqual(await shown(), ['none', 'none']);

    await page.keyboard.press('Control+d');
    await page.click('#emptyDemoBtn');
    await page.waitForFunction(() => window.S().data.length === 480);
    assert.equal(await page.evaluate(() => window.S().name), 'moisture_demo');

    // typed into a field: no toggle, but the web view does not act on it either
    await page.focus('#smartMin');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'smartMin');
    await page.keyboard.press('Control+d');
    assert.deepEqual(await shown(), ['inline-flex', 'inline-flex']);
    const log = await page.evaluate(() => window.__prevented.filter(([k]) => k.toLowerCase() === 'd'));
    assert.deepEqual(log.map(([, , p]) => p), [true, true, false, false, true, true]);
  });
});

test('the gap keys step the slider by 0.25 within 0 … 4, for every stack or the active one, on auto-repeat and with Ctrl, never zooming', async () => {
  await withPage(env, {}, async ({ page }) => {
    const logs = [];
    page.on('console', (m) => { if (m.text().startsWith('Bar Gap:')) logs.push(m.text()); });
    await loadDemo(page);
    await page.evaluate(() => window.addStackInDir('right'));
    await loadIntoActive(page, 'east.csv', 192);
    await watchDefaults(page);

    await setGapSlider(page, 3.75);
    await page.keyboard.press('+');
    assert.deepEqual(await gapState(page), { slider: 4, text: '4.00', gaps: [4, 4] });
    await page.keyboard.press('=');
    assert.deepEqual(await gapState(page), { slider: 4, text: '4.00', gaps: [4, 4] });
    // the bars moved in place: the top bar of the active stack stands higher
    const topY = () => page.evaluate(() => {
      const m = new window.THREE.Matrix4();
      const idx = window._instanceMeta.findIndex((x) => x && x.stackId === window.S().id && x.layerIdx === 0);
      window._cellInstMesh.getMatrixAt(idx, m);
      return new window.THREE.Vector3().setFromMatrixPosition(m).y;
    });
    const high = await topY();
    await page.keyboard.press('-');
    assert.deepEqual(await gapState(page), { slider: 3.75, text: '3.75', gaps: [3.75, 3.75] });
    assert.ok(await topY() < high, 'the bars closed up');

    await setGapSlider(page, 0.25);
    await page.keyboard.press('_');
    assert.deepEqual(await gapState(page), { slider: 0, text: '0.00', gaps: [0, 0] });
    await page.keyboard.press('-');
    assert.deepEqual(await gapState(page), { slider: 0, text: '0.00', gaps: [0, 0] });

    // held down: every repeat is a step
    await page.keyboard.down('=');
    await page.keyboard.down('=');
    await page.keyboard.down('=');
    await page.keyboard.up('=');
    assert.deepEqual(await gapState(page), { slider: 0.75, text: '0.75', gaps: [0.75, 0.75] });

    // with Ctrl the gap changes and the page zoom is never asked for
    await page.keyboard.press('Control+=');
    await page.keyboard.press('Control+-');
    await page.keyboard.press('Control+=');
    assert.deepEqual(await gapState(page), { slider: 1, text: '1.00', gaps: [1, 1] });
    const ctrl = await page.evaluate(() => window.__prevented.filter(([k, c]) => c && k !== 'Control'));
    assert.deepEqual(ctrl, [['=', true, true], ['-', true, true], ['=', true, true]]);

    // per-stack scope: only the active stack follows
    await page.evaluate(() => document.getElementById('tGapGlobal').click());
    await page.keyboard.press('+');
    assert.deepEqual(await gapState(page), { slider: 1.25, text: '1.25', gaps: [1, 1.25] });
    assert.deepEqual(logs.slice(0, 3), ['Bar Gap: 4.00', 'Bar Gap: 4.00', 'Bar Gap: 3.75']);
    assert.equal(logs.at(-1), 'Bar Gap: 1.25');
  });
});

test('R puts the camera back over the active stack and keeps the gaps; typed into a name field it is only a letter', async () => {
  await withPage(env, {}, async ({ page }) => {
    const logs = [];
    page.on('console', (m) => { if (m.text().startsWith('Hotkey:')) logs.push(m.text()); });
    await loadDemo(page);
    await page.evaluate(() => window.addStackInDir('front'));
    await loadIntoActive(page, 'front.csv', 96);
    await setGapSlider(page, 2);
    const moved = { theta: 0.3, phi: 0.5, r: 300, px: 5, py: 6, pz: 7, panX: 3, panY: 4 };
    await page.evaluate((o) => { Object.assign(window.orb, o); window.camUpdate(); }, moved);
    const orb = () => page.evaluate(() => {
      const { theta, phi, r, px, py, pz, panX, panY } = window.orb;
      return { theta, phi, r, px, py, pz, panX, panY };
    });

    // in the stack's name field R is typed, nothing more
    const name = page.locator('#stackList [data-stack-name]').nth(1);
    await name.click();
    await page.keyboard.press('End');
    await page.keyboard.type('r+~ ');
    assert.equal(await name.inputValue(), 'frontr+~ ');
    assert.deepEqual(await orb(), moved);
    assert.deepEqual((await gapState(page)).gaps, [2, 2]);

    // with the focus on a button it is the shortcut
    await page.focus('#btnFocusStack');
    await page.keyboard.press('R');
    // fitted to 2 bars of 4 × 6 cells: 2.6 × max(24, 6, 2 × (1 + 2))
    assert.deepEqual(await orb(), { theta: Math.PI / 2, phi: 1.1, r: 2.6 * 24, px: 0, py: 0, pz: 28, panX: 0, panY: 0 });
    assert.deepEqual((await gapState(page)).gaps, [2, 2]);
    assert.deepEqual(logs, ['Hotkey: R → Reset view']);
  });
});

test('~ switches Full View and Focus Scan, the hint line says which for two seconds after the last press', async () => {
  await withPage(env, { clock: true }, async ({ page }) => {
    await loadDemo(page);
    const infoHtml = await page.evaluate(() => document.getElementById('info').innerHTML);
    const state = () => page.evaluate(() => ({
      all: window._labelShowAll,
      active: window._labelActive,
      hint: document.getElementById('info').textContent,
      labels: window.labelSprites.filter((s) => !s.userData.isStackLabel && s.visible).length,
    }));
    assert.deepEqual(await state(), { all: false, active: false, hint: (await page.locator('#info').textContent()), labels: 0 });
    await pauseClock(page);
    await page.keyboard.press('~');
    assert.deepEqual(await state(), { all: true, active: true, hint: 'Full View', labels: 480 });
    const look = await page.evaluate(() => {
      const s = getComputedStyle(document.querySelector('#info .info-flash'));
      return [s.fontSize, s.fontWeight, s.color];
    });
    assert.deepEqual(look, ['13px', '700', 'rgb(249, 115, 22)']);
    await page.clock.runFor(1500);
    await page.keyboard.press('`');
    // Focus Scan: the two bars around where the camera looks, 48 cells each
    assert.deepEqual(await state(), { all: false, active: true, hint: 'Focus Scan', labels: 96 });
    await page.clock.runFor(1900);
    assert.equal((await state()).hint, 'Focus Scan', 'the second press restarted the time');
    await page.clock.runFor(200);
    assert.equal(await page.evaluate(() => document.getElementById('info').innerHTML), infoHtml);
  });
});

test('M, H, the arrows, Escape and Space: markers, the heatmap and isolation from the keyboard; the page never scrolls', async () => {
  await withPage(env, {}, async ({ page }) => {
    await watchDefaults(page);
    // without readings H opens nothing
    await page.click('#kilnTabBar');
    await page.keyboard.press('h');
    assert.equal(await page.locator('#heatPanel.open').count(), 0);

    await loadDemo(page);
    await page.keyboard.press('m');
    assert.deepEqual(await page.evaluate(() => [window.showAnn, document.getElementById('tAnn').classList.contains('on')]), [true, true]);
    await settled(page);
    assert.ok(await page.evaluate(() => window.annObjs.length > 0), 'the markers were drawn');
    await page.keyboard.press('M');
    assert.equal(await page.evaluate(() => window.showAnn), false);

    const heat = () => page.evaluate(() => [document.getElementById('heatPanel').classList.contains('open'), window.heatActiveLayer]);
    await page.keyboard.press('H');
    assert.deepEqual(await heat(), [true, 0]);
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await heat(), [true, 0]);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await heat(), [true, 2]);
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual(await heat(), [true, 1]);

    // a second loaded stack to the right, so there is something to isolate
    await page.keyboard.press('Escape');
    await page.evaluate(() => window.addStackInDir('right'));
    await loadIntoActive(page, 'east.csv', 192);
    await page.keyboard.press('h');
    assert.deepEqual(await heat(), [true, 1]);
    const iso = () => page.evaluate(() => [window.showIsolate, window._isolatedStackId, [...window.getIsolateNeighbors(1)]]);
    await page.keyboard.press(' ');
    assert.deepEqual(await iso(), [true, 1, [0]]);
    assert.equal(await page.evaluate(() => document.getElementById('btnIsolate3D').textContent), 'ISOLATE ●');
    await page.keyboard.press('Escape');
    assert.deepEqual(await heat(), [false, 1]);
    assert.deepEqual(await iso(), [true, null, [0]]);
    await page.keyboard.press(' ');
    assert.equal(await page.evaluate(() => window.showIsolate), false);

    const keys = await page.evaluate(() => window.__prevented.filter(([k]) => k.startsWith('Arrow') || k === ' ').map(([, , p]) => p));
    assert.ok(keys.length === 6 && keys.every(Boolean), `arrow and space defaults: ${keys}`);
    assert.deepEqual(await page.evaluate(() => [window.scrollY, document.getElementById('sidebar').scrollTop]), [0, 0]);
  });
});

test('shortcuts typed into a text field do nothing', async () => {
  await withPage(env, {}, async ({ page }) => {
    await loadDemo(page);
    const before = await page.evaluate(() => JSON.stringify([window.orb.theta, window.orb.r, window.stacks.map((s) => s.barGap),
      window.showAnn, window.showIsolate, window._labelShowAll, document.getElementById('info').textContent]));
    const notes = page.locator('.st-notes').first();
    await notes.click();
    await page.keyboard.type('R H m ~ + - = _ `');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Escape');
    await page.focus('#smartMin');
    await page.keyboard.type('hR+ ');
    assert.equal(await page.locator('#heatPanel.open').count(), 0);
    assert.equal(await notes.inputValue(), 'R H m ~ + - = _ `');
    assert.equal(await page.evaluate(() => window.stacks[0].notes), 'R H m ~ + - = _ `');
    assert.equal(await page.evaluate(() => JSON.stringify([window.orb.theta, window.orb.r, window.stacks.map((s) => s.barGap),
      window.showAnn, window.showIsolate, window._labelShowAll, document.getElementById('info').textContent])), before);
  });
});

const placed = (page) => page.evaluate(() => window.stacks.map((s) => ({
  id: s.id, name: s.name, color: s.color, at: [s.posX, s.posY, s.posZ], counts: [s.nLayers, s.nRows, s.nPos], n: s.data.length,
})));

test('new stacks stand beside the active one on each of the four sides, shaped like it', async () => {
  await withPage(env, {}, async ({ page }) => {
    await loadDemo(page);
    await page.evaluate(() => { Object.assign(window.S(), { posY: 2, barL: 20, barW: 8, barH: 1.5, barGap: 0.75 }); });
    const step = () => page.evaluate(() => [getComputedStyle(document.getElementById('addStep1')).display,
      getComputedStyle(document.getElementById('addStep2')).display]);
    assert.deepEqual(await step(), ['flex', 'none']);
    await page.click('#btnAddStack');
    assert.deepEqual(await step(), ['none', 'block']);
    assert.equal(await page.locator('#addStep2 .add-hint').textContent(), 'Which direction from active stack?');
    await page.click('#addCancelBtn');
    assert.deepEqual(await step(), ['flex', 'none']);

    const add = async (dir) => {
      await page.click('#btnAddStack');
      await page.click(`#addStep2 .dir-btn[data-dir="${dir}"]`);
    };
    await add('right');
    await add('right');
    await add('left');
    assert.deepEqual(await step(), ['flex', 'none']);
    // each new stack is the reference of the next: stack 4 lands where stack 2 stands
    let list = await placed(page);
    assert.deepEqual(list.map((s) => s.at), [[0, 2, 0], [12, 2, 0], [24, 2, 0], [12, 2, 0]]);
    assert.deepEqual(list.map((s) => [s.id, s.name, s.color]), [
      [0, 'moisture_demo', '#C84A0A'], [1, 'Stack 2', '#3b82f6'], [2, 'Stack 3', '#10b981'], [3, 'Stack 4', '#a855f7']]);
    assert.deepEqual(await page.evaluate(() => window.stacks.slice(1).map((s) => [s.barL, s.barW, s.barH, s.barGap, s.data.length])),
      [[20, 8, 1.5, 0.75, 0], [20, 8, 1.5, 0.75, 0], [20, 8, 1.5, 0.75, 0]]);
    assert.equal(await page.evaluate(() => window.activeStackId), 3);
    assert.equal(await page.locator('#emptyState').isVisible(), true);

    await add('front');
    await add('back');
    await add('back');
    list = await placed(page);
    assert.deepEqual(list.slice(4).map((s) => s.at), [[12, 2, 24], [12, 2, 0], [12, 2, -24]]);
    assert.ok(list.every((s) => JSON.stringify(s.counts) === '[10,8,6]'));
    assert.equal(await page.locator('#stackList .st-row').count(), 7);
    await settled(page);
    await screenshot(page, 'stacks-placed');
  });
});

test('Delete renumbers the rest and activates the one before; the only stack becomes a fresh one; an isolation of a deleted stack ends', async () => {
  await withPage(env, {}, async ({ page }) => {
    await loadDemo(page);
    await page.evaluate(() => window.addStackInDir('right'));
    await loadIntoActive(page, 'middle.csv', 96);
    await page.evaluate(() => window.addStackInDir('right'));
    await loadIntoActive(page, 'east.csv', 144);
    await page.click('#btnAnalyse');
    await page.waitForFunction(() => document.getElementById('analysisResults').childElementCount > 0);

    await page.evaluate(() => window.setActiveStack(1));
    await page.click('#btnRemoveStack');
    const list = await placed(page);
    assert.deepEqual(list.map((s) => [s.id, s.name, s.n, s.at[0]]), [[0, 'moisture_demo', 480, 0], [1, 'east', 144, 20]]);
    assert.equal(await page.evaluate(() => window.activeStackId), 0);
    assert.equal(await page.evaluate(() => [window.smartFlags.size, window.smartActive, document.getElementById('analysisResults').childElementCount].join()), '0,false,0');
    assert.equal(await page.locator('#addStep1').isVisible(), true);
    assert.deepEqual(await page.locator('#stackList [data-stack-name]').evaluateAll((els) => els.map((e) => e.value)), ['moisture_demo', 'east']);
    await page.waitForFunction(() => document.getElementById('loadingLabel').textContent === 'UPDATING');
    await settled(page);
    assert.equal(await page.evaluate(() => window._cellInstMesh.count), 624);

    // the isolated stack goes: no isolation names a stack that is not there
    await page.evaluate(() => window.setActiveStack(1));
    await page.keyboard.press(' ');
    assert.equal(await page.evaluate(() => window._isolatedStackId), 1);
    const after = await page.evaluate(() => {
      document.getElementById('btnRemoveStack').click();
      return [window.stacks.length, window.showIsolate, window._isolatedStackId];
    });
    assert.deepEqual(after, [1, true, null]);

    await settled(page);
    await page.evaluate(() => { window.orb.r = 333; window.orb.px = 9; });
    await page.click('#btnRemoveStack');
    await page.waitForFunction(() => document.getElementById('loadingLabel').textContent === 'RESET');
    await settled(page);
    const fresh = await placed(page);
    assert.deepEqual(fresh, [{ id: 0, name: 'Stack 1', color: '#C84A0A', at: [0, 0, 0], counts: [10, 8, 6], n: 0 }]);
    assert.deepEqual(await page.evaluate(() => [window.orb.r, window.orb.px, window.orb.py, window.orb.pz]), [60, 0, 0, 0]);
    assert.equal(await page.locator('#emptyState').isVisible(), true);

    // Focus fits the camera to the active stack
    await page.evaluate(() => window.addStackInDir('back'));
    await loadIntoActive(page, 'back.csv', 48);
    await page.evaluate(() => { window.orb.r = 500; window.orb.pz = 40; });
    await page.click('#btnFocusStack');
    assert.deepEqual(await page.evaluate(() => [window.orb.r, window.orb.px, window.orb.pz]), [2.6 * 24, 0, -28]);
  });
});

test('leaving the page: a plain browser asks while readings are loaded; the host keeps its page on reload keys', async () => {
  await withPage(env, {}, async ({ page }) => {
    const dialogs = [];
    page.on('dialog', (d) => { dialogs.push(d.type()); d.dismiss().catch(() => {}); });
    await page.click('#kilnTabBar');
    await page.close({ runBeforeUnload: true }).catch(() => {});
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(dialogs, [], 'nothing to lose, nothing asked');
  });
  await withPage(env, {}, async ({ page }) => {
    await loadDemo(page);
    const asked = new Promise((resolve) => page.once('dialog', (d) => { resolve(d.type()); d.dismiss().catch(() => {}); }));
    await page.close({ runBeforeUnload: true });
    assert.equal(await asked, 'beforeunload');
    assert.equal(page.isClosed(), false, 'the page stayed');
    assert.equal(await page.evaluate(() => window.S().data.length), 480);
  });
  const hostStub = () => { window.__HOST__ = { core: {} }; };
  await withPage(env, { initScript: hostStub }, async ({ page }) => {
    await loadDemo(page);
    await watchDefaults(page);
    await page.evaluate(() => {
      for (const init of [{ key: 'F5' }, { key: 'r', ctrlKey: true }, { key: 'R', ctrlKey: true, shiftKey: true }]) {
        window.dispatchEvent(new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true }));
      }
    });
    assert.deepEqual(await page.evaluate(() => window.__prevented.map(([k, , p]) => [k, p])), [['F5', true], ['r', true], ['R', true]]);
    const dialogs = [];
    page.on('dialog', (d) => { dialogs.push(d.type()); d.dismiss().catch(() => {}); });
    await page.close({ runBeforeUnload: true });
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(dialogs, []);
  });
});

// In the page: a point at the view's left edge where no cell lies, and a
// point on a cell of a bar between the first and the last, with that bar.
function viewPoints() {
  const vp = document.getElementById('vp').getBoundingClientRect();
  const rc = new window.THREE.Raycaster();
  // the nearest cell box on the ray through (x, y)
  const barAt = (x, y) => {
    rc.setFromCamera({ x: ((x - vp.left) / vp.width) * 2 - 1, y: -((y - vp.top) / vp.height) * 2 + 1 }, window.camera);
    let best = null;
    for (const m of window._instanceMeta) {
      if (!m) continue;
      const half = new window.THREE.Vector3(m.sx / 2, m.sy / 2, m.sz / 2);
      const c = new window.THREE.Vector3(m.x, m.y, m.z);
      const hit = rc.ray.intersectBox(new window.THREE.Box3(c.clone().sub(half), c.clone().add(half)), new window.THREE.Vector3());
      const t = hit ? hit.distanceTo(rc.ray.origin) : Infinity;
      if (hit && (!best || t < best.t)) best = { t, bar: m.layerIdx };
    }
    return best ? best.bar : null;
  };
  const empty = [vp.left + 15, vp.top + vp.height / 2];
  let cell = null;
  // outwards from the middle, where no bar tag or name label lies in front
  for (let k = 0; k <= 60 && !cell; k++) {
    const dy = (k % 2 ? -1 : 1) * Math.ceil(k / 2) * 4;
    const at = [vp.left + vp.width / 2 + 20, vp.top + vp.height / 2 + dy];
    const bar = barAt(...at);
    if (bar !== null && bar > 0 && bar < window.S().nLayers - 1) cell = { at, bar };
  }
  return { empty, emptyBar: barAt(...empty), cell };
}

test('a press in the 3D view takes the focus out of a field, committing it as leaving it would, and the keys are shortcuts again', async () => {
  await withPage(env, {}, async ({ page }) => {
    await loadDemo(page);
    const { empty, emptyBar, cell } = await page.evaluate(viewPoints);
    assert.equal(emptyBar, null, 'nothing under the empty point');
    assert.ok(cell, 'a cell near the middle of the view');
    const name = page.locator('#stackList [data-stack-name]').first();
    const focused = () => page.evaluate(() => document.activeElement.tagName);

    // a typed name is committed by the press, as by any other way out of the field
    await name.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' east');
    await page.mouse.click(...empty);
    assert.equal(await focused(), 'BODY');
    assert.equal(await page.evaluate(() => window.S().name), 'moisture_demo east');

    // an untouched field: H and R act on the view and leave the name alone
    await name.click();
    await page.mouse.click(...empty);
    await page.evaluate(() => { Object.assign(window.orb, { theta: 0.3, phi: 0.5 }); window.camUpdate(); });
    await page.keyboard.press('h');
    await page.keyboard.press('r');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('heatPanel').classList.contains('open'), window.orb.theta, window.orb.phi]),
      [true, Math.PI / 2, 1.1]);
    assert.equal(await name.inputValue(), 'moisture_demo east');
    assert.equal(await page.evaluate(() => window.S().name), 'moisture_demo east');
    await page.keyboard.press('Escape');

    // the target band's Min, then a cell: ↓ steps the heatmap, the band stays
    await page.click('#smartMin');
    await page.mouse.click(...cell.at);
    await page.waitForFunction((b) => document.getElementById('heatPanel').classList.contains('open') && window.heatActiveLayer === b, cell.bar);
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => window.heatActiveLayer), cell.bar + 1);
    assert.equal(await page.inputValue('#smartMin'), '8');
  });
});

// Every window that covers the page, opened as the operator opens it, with a
// spot inside it that takes no focus. The terms gate is there from the start.
const WINDOWS = [
  { name: 'settings', root: '#settingsModal', open: (p) => p.click('#btnSettings'), spot: '#compassSec .stitle', scroller: '#settingsBody' },
  { name: 'bulk loader', root: '#bulkModal', open: (p) => p.click('#btnBulkLoader'), spot: '.blk-title' },
  { name: 'report save window', root: '#reportSaveModal', open: (p) => p.evaluate(() => window.showReportSaveModal('Kiln.pdf', new window.jspdf.jsPDF())), spot: '#reportSaveTitle' },
  { name: 'new workspace confirmation', root: '#newKilnModal', open: (p) => p.click('#btnNewKiln'), spot: '#newKilnTitle' },
  { name: 'open project confirmation', root: '#projectOpenConfirm', open: (p) => p.click('#btnLoadProject'), spot: '.tw-danger-title' },
  { name: 'terms gate', root: '#eulaModal', opts: { fresh: true, splash: false }, open: async () => {}, spot: '#eulaTitle' },
  { name: 'setup wizard', root: '#kilnWalkModal', open: (p) => p.evaluate(() => window.startKilnWalkWizard()), spot: '#kwQuestion' },
  { name: 'terms viewer', root: '#licenseModal', open: (p) => p.click('#footerLicense'), spot: '#licenseTitle' },
];

test('behind an open window the view\'s keys do nothing, arrows and Space keep their default, and Tab stays inside the window', async () => {
  for (const w of WINDOWS) {
    await withPage(env, w.opts || {}, async ({ page }) => {
      await loadIntoActive(page, 'kiln.csv', 480);
      await w.open(page);
      await page.waitForSelector(w.root, { state: 'visible' });
      await page.click(w.spot);
      await watchDefaults(page);
      const view = () => page.evaluate(() => [window.showIsolate, document.getElementById('sGap').value,
        document.getElementById('heatPanel').classList.contains('open'), window.heatActiveLayer]);
      const before = await view();
      for (const key of [' ', '=', 'h', 'ArrowDown']) await page.keyboard.press(key);
      assert.deepEqual(await view(), before, w.name);
      const defaults = await page.evaluate(() => window.__prevented.filter(([k]) => k === ' ' || k === 'ArrowDown').map(([k, , p]) => [k, p]));
      assert.deepEqual(defaults, [[' ', false], ['ArrowDown', false]], w.name);

      const inside = (sel) => page.evaluate((s) => {
        const el = document.activeElement;
        return el !== document.body && document.querySelector(s).contains(el);
      }, sel);
      for (const key of ['Tab', 'Shift+Tab']) {
        for (let i = 0; i < 10; i++) {
          await page.keyboard.press(key);
          assert.equal(await inside(w.root), true, `${w.name}: ${key} ×${i + 1}`);
        }
      }
      if (w.scroller) {
        await page.click(w.spot);
        await page.keyboard.press('ArrowDown');
        await page.waitForFunction((s) => document.querySelector(s).scrollTop > 0, w.scroller);
      }
    });
  }
});

test('with the heatmap open, Tab and Shift+Tab stay in its panel, its keys still step and close it, and the focus goes back', async () => {
  await withPage(env, {}, async ({ page }) => {
    await loadIntoActive(page, 'kiln.csv', 480);
    await page.click('#btnFocusStack');
    await page.keyboard.press('h');
    await page.waitForFunction(() => document.getElementById('heatPanel').classList.contains('open'));
    const inPanel = () => page.evaluate(() => {
      const el = document.activeElement;
      return el !== document.body && document.getElementById('heatPanel').contains(el) ? el.id : `outside: ${el.id || el.tagName}`;
    });
    const reached = new Set();
    for (const key of ['Tab', 'Shift+Tab']) {
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press(key);
        const at = await inPanel();
        assert.ok(!at.startsWith('outside'), `${key} ×${i + 1}: ${at}`);
        reached.add(at);
      }
    }
    assert.ok(reached.has('hpNext') && reached.has('heatClose'), [...reached].join(' '));
    // Enter acts on the panel's own control, nothing behind the backdrop opens
    await page.focus('#hpNext');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.heatActiveLayer === 1);
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => window.heatActiveLayer === 2);
    assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.getElementById('settingsModal')).display,
      getComputedStyle(document.getElementById('newKilnModal')).display]), ['none', 'none']);
    await page.click('#heatClose');
    assert.equal(await page.evaluate(() => document.getElementById('heatPanel').classList.contains('open')), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'btnFocusStack');
  });
});

test('while the splash shows no shortcut acts behind it and Tab reaches nothing; once it goes, the keys act', async () => {
  await withPage(env, { splash: true, clock: 'paused' }, async ({ page }) => {
    await page.waitForFunction(() => {
      const s = document.getElementById('vcSplash');
      return getComputedStyle(s).display !== 'none' && !s.classList.contains('fade-out');
    });
    const view = () => page.evaluate(() => ({
      gap: document.getElementById('sGap').value,
      extremes: document.getElementById('tAnn').classList.contains('on'),
      isolate: window.showIsolate,
      demo: getComputedStyle(document.getElementById('btnDemo')).display,
    }));
    const before = await view();
    for (const key of ['=', '=', 'm', ' ', 'Control+d']) await page.keyboard.press(key);
    assert.deepEqual(await view(), before);
    for (const key of ['Tab', 'Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => document.activeElement.tagName), 'BODY', key);
    }
    await page.click('#vcSplash');
    await page.keyboard.press('=');
    assert.equal((await view()).gap, String(Number(before.gap) + 0.25));
  });
});

// A window closed by its own ✕, Close or Cancel gives the focus back to the
// control it was opened from, as a close by its backdrop does.
const CLOSED_BY_OWN_CONTROL = [
  { name: 'settings', opener: '#btnSettings', close: '#settingsClose' },
  { name: 'bulk loader', opener: '#btnBulkLoader', close: '#blkClose' },
  { name: 'new workspace confirmation', opener: '#btnNewKiln', close: '#newKilnCancel' },
  { name: 'open project confirmation', opener: '#btnLoadProject', close: '#projectOpenConfirm >> text=Cancel' },
  { name: 'terms viewer', opener: '#footerLicense', close: '#licenseClose' },
  { name: 'report save window', opener: '#btnAnalysisReport', pick: '#pdfPickDark', close: '#reportSaveCancel' },
];

test('a window closed by its own ✕, Close or Cancel gives the focus back to the control that opened it', async () => {
  await withPage(env, {}, async ({ page }) => {
    await loadIntoActive(page, 'kiln.csv', 480);
    await page.click('#btnAnalyse');
    await page.waitForSelector('#btnAnalysisReport', { state: 'visible' });
    const focused = () => page.evaluate(() => {
      const el = document.activeElement;
      return el.id ? '#' + el.id : el.tagName;
    });
    const got = {};
    for (const w of CLOSED_BY_OWN_CONTROL) {
      await page.click(w.opener);
      if (w.pick) await page.click(w.pick);
      await page.waitForSelector(w.close, { state: 'visible', timeout: 60000 });
      await page.click(w.close);
      await page.waitForSelector(w.close, { state: 'hidden' });
      got[w.name] = await focused();
    }
    assert.deepEqual(got, Object.fromEntries(CLOSED_BY_OWN_CONTROL.map((w) => [w.name, w.opener])));
  });
});
