// Project files in a plain browser: saved as a download, opened through the
// file input, a damaged file refused without touching anything, and NEW.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, screenshot } from './harness.mjs';
import { installWorkspace, workspaceState, settled, downloadOf, openThroughInput, toastState, recordButtonTexts, buttonShowed, initScripts } from './workspace-state.mjs';
import { makeRng, randomWorkspace } from '../support/random-workspace.mjs';

const env = useBrowser();
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };
const today = (page) => page.evaluate(() => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
});

// A random workspace whose live kiln holds readings, so the open asks first.
function workspaceWithReadings(seed) {
  for (let s = seed; ; s += 1000) {
    const ws = randomWorkspace(makeRng(s));
    if (ws.kilns[ws.activeKilnId].stacks.some((st) => st.data.length > 0)) return ws;
  }
}

const loaded = (page, count) => page.waitForFunction((n) => window.__projectsLoaded >= n, count);
const countLoads = () => {
  window.__projectsLoaded = 0;
  const log = console.log;
  console.log = (...args) => {
    if (String(args[0]).startsWith('Project loaded: ')) window.__projectsLoaded++;
    log(...args);
  };
};

for (const seed of [11, 23, 37]) {
  test(`random workspace ${seed}: saved as a download and opened through the file input, it comes back field by field`, async () => {
    await withPage(env, { localStorage: SETTLED, initScript: initScripts(countLoads, recordButtonTexts) }, async ({ page }) => {
      const ws = workspaceWithReadings(seed);
      const live = ws.kilns[ws.activeKilnId];
      await page.evaluate(installWorkspace, ws);
      await settled(page);
      const file = await downloadOf(page, '#btnSaveProject');
      const stackName = live.stacks[live.activeStackId].name.replace(/[^A-Za-z0-9_-]/gu, '_');
      assert.equal(file.name, `Tarnwell_${stackName}_${await today(page)}.trnwl`);
      await buttonShowed(page, 'btnSaveProject', '✓ Downloaded');
      assert.equal(file.text, file.bytes.toString('utf8'));
      const saved = JSON.parse(file.text);
      assert.deepEqual(saved.stacks, live.stacks);
      assert.equal(saved._kilns.length, ws.kilns.length);

      // Something else entirely in between: a cleared workspace, other settings.
      await page.evaluate(() => {
        window.performNewKiln();
        window.mapReadOrder = 'colmajor';
        window.orientLabels.front = 'Elsewhere';
        window.scheme = 'cool';
      });
      await settled(page);
      await openThroughInput(page, file.text, 'kiln.trnwl');
      await loaded(page, 1);
      await settled(page);
      const st = await page.evaluate(workspaceState);

      assert.deepEqual(st.stacks, live.stacks);
      assert.equal(st.activeStackId, live.activeStackId);
      assert.deepEqual(st.globals, live.globals);
      assert.deepEqual(st.mapping, live.mapping);
      assert.deepEqual(st.compass, live.compass);
      assert.deepEqual([st.orb.theta, st.orb.phi], [live.camera.theta, live.camera.phi], 'the angles stay; the fit sets the rest');
      assert.equal(st.activeKilnId, ws.activeKilnId);
      ws.kilns.forEach((k, i) => assert.deepEqual(st.kilns[i], k, `kiln ${i}`));
      assert.deepEqual(st.tabs, ws.kilns.map((k) => k.name));
      // every control shows what was opened, and the page-wide settings are stored
      const g = live.globals;
      const active = live.stacks[live.activeStackId];
      assert.deepEqual(st.controls.scheme, [g.scheme]);
      assert.deepEqual([st.controls.minT, st.controls.maxT], [String(g.minT), String(g.maxT)]);
      assert.deepEqual([st.controls.vOp, st.controls.vEd], [Math.round(g.fillAlpha * 100) + '%', Math.round(g.edgeAlpha * 100) + '%']);
      assert.deepEqual(st.controls.on, ['tVal', 'tEdge', 'tBox', 'tGap', 'tAnn', 'tFloor', 'tCompass']
        .filter((_, i) => g[['showVal', 'showEdge', 'showBox', 'showGap', 'showAnn', 'showOvenFloor', 'showCompass'][i]]));
      assert.equal(st.controls.compassBox, g.showCompass ? 'block' : 'none');
      assert.deepEqual(st.controls.layout.slice(1, 2), [String(active.nLayers)]);
      assert.equal(st.controls.vGap, active.barGap.toFixed(2));
      // a text input drops line breaks from what it shows
      const shown = (t) => t.replace(/[\r\n]/g, '');
      assert.deepEqual(Object.fromEntries(st.controls.labels), Object.fromEntries(Object.entries(live.compass).map(([k, v]) => [k, shown(v)])));
      assert.deepEqual(JSON.parse(st.storage.mapping), live.mapping);
      assert.deepEqual(JSON.parse(st.storage.compass), live.compass);
      assert.deepEqual(st.listNames, live.stacks.map((s) => shown(s.name)));
      assert.equal(await page.locator('#stackList img, #kilnTabBar img, #stackList b, #kilnTabBar b').count(), 0, 'names stay text');
      if (seed === 11) await screenshot(page, 'project-opened');
    });
  });
}

test('a damaged or foreign file is refused by name and leaves every kiln, stack, setting and the camera as they were', async () => {
  await withPage(env, { localStorage: SETTLED, initScript: countLoads }, async ({ page }) => {
    await page.evaluate(installWorkspace, workspaceWithReadings(5));
    await settled(page);
    const good = (await downloadOf(page, '#btnSaveProject')).text;
    await page.evaluate(() => { window.orb.panX = 3.5; window.orb.panY = -2; });
    const before = await page.evaluate(workspaceState);
    const cases = [
      ['truncated.trnwl', good.slice(0, Math.floor(good.length / 2)), 'Invalid project file — could not parse JSON.'],
      ['notes.txt', 'moisture 12.5 13.1', 'Invalid project file — could not parse JSON.'],
      ['list.json', '[{"_format":"trnwl"}]', 'This file does not appear to be a valid Tarnwell project (.trnwl).'],
      ['other.json', JSON.stringify({ ...JSON.parse(good), _format: 'other' }), 'This file does not appear to be a valid Tarnwell project (.trnwl).'],
      ['empty.trnwl', JSON.stringify({ ...JSON.parse(good), stacks: [] }), 'This file does not appear to be a valid Tarnwell project (.trnwl).'],
      ['holes.trnwl', JSON.stringify({ ...JSON.parse(good), stacks: [JSON.parse(good).stacks[0], null] }), 'This file does not appear to be a valid Tarnwell project (.trnwl).'],
      ['<b>x</b>.trnwl', '{"_format":"trnwl","stacks":{}}', 'This file does not appear to be a valid Tarnwell project (.trnwl).'],
    ];
    for (const [name, text, message] of cases) {
      await openThroughInput(page, text, name);
      await page.waitForFunction((n) => document.getElementById('reportToastPath').textContent.includes(n), name);
      const t = await toastState(page);
      assert.deepEqual([t.display, t.title, t.msg], ['flex', 'Error', `${message} (${name})`], name);
      assert.deepEqual(await page.evaluate(workspaceState), before, name);
    }
    assert.equal(await page.locator('#reportToastPath b').count(), 0);
    assert.equal(await page.evaluate(() => window.__projectsLoaded), 0);
    // Cancel on the warning is the end of it: no file chooser, nothing changed.
    await page.click('#btnLoadProject');
    await page.click('#projectOpenConfirm >> text=Cancel');
    assert.equal(await page.locator('#projectOpenConfirm').count(), 0);
    assert.deepEqual(await page.evaluate(workspaceState), before);
  });
});

test('the open warning shows only for readings in the live kiln, and the same file opens twice in a row', async () => {
  await withPage(env, { localStorage: SETTLED, initScript: countLoads }, async ({ page }) => {
    const ws = workspaceWithReadings(8);
    await page.evaluate(installWorkspace, ws);
    await settled(page);
    const text = (await downloadOf(page, '#btnSaveProject')).text;
    await page.click('#btnLoadProject');
    await page.waitForSelector('#projectOpenConfirm');
    const warning = await page.locator('#projectOpenConfirm').innerText();
    for (const part of ['WARNING — DESTRUCTIVE ACTION', 'Open Project?', 'This will replace your current kiln data. Any unsaved changes will be permanently lost. This action cannot be undone.',
      'Make sure you have saved your project before continuing.', 'Cancel', 'Open Anyway']) assert.ok(warning.includes(part), part);
    // a click on the dark layer does not dismiss it
    await page.mouse.click(5, 400);
    assert.equal(await page.locator('#projectOpenConfirm').count(), 1);
    await page.click('#projectOpenConfirm >> text=Cancel');

    // readings only in another tab: no warning
    await page.evaluate(() => {
      window.kilns.push(window.snapshotCurrentKiln());
      window.stacks = [window.makeStack(0)];
      window.activeStackId = 0;
    });
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#btnLoadProject')]);
    assert.equal(await page.locator('#projectOpenConfirm').count(), 0);
    await chooser.setFiles({ name: 'same.trnwl', mimeType: 'application/json', buffer: Buffer.from(text) });
    await loaded(page, 1);
    await page.setInputFiles('#loadProjectFile', { name: 'same.trnwl', mimeType: 'application/json', buffer: Buffer.from(text) });
    await loaded(page, 2);
    assert.equal(await page.locator('#loadProjectFile').inputValue(), '');
  });
});

test('a file without a kiln list opens as one kiln named after its active stack; a bad active stack is the first', async () => {
  await withPage(env, { localStorage: SETTLED, initScript: countLoads }, async ({ page }) => {
    const file = {
      _format: 'trnwl', activeStackId: 5,
      stacks: [{ name: 'North door', data: [12, 13, 14], nLayers: 0, barGap: 0 }, { name: 'South', data: [15] }],
      globals: { minT: 10, maxT: 20, scheme: 'nonsense' },
      camera: { theta: 0.4, phi: 0.9, r: 500, px: 99 },
    };
    await openThroughInput(page, JSON.stringify(file), 'old.json');
    await loaded(page, 1);
    await settled(page);
    const st = await page.evaluate(workspaceState);
    assert.equal(st.activeStackId, 0);
    assert.deepEqual(st.tabs, ['North door']);
    assert.deepEqual([st.stacks[0].nLayers, st.stacks[0].barGap, st.stacks[1].barGap], [10, 0, 0.5]);
    assert.deepEqual([st.globals.minT, st.globals.maxT, st.globals.scheme], [10, 20, 'heat']);
    assert.deepEqual([st.orb.theta, st.orb.phi], [0.4, 0.9]);
    assert.deepEqual([st.orb.px, st.orb.panX], [0, 0], 'the fit to the active stack replaces the pivot and the pan');
    assert.notEqual(st.orb.r, 500);
    assert.deepEqual(st.kilns[0].stacks, st.stacks);
  });
});

test('NEW asks first when the live kiln holds readings, and clears to the start state', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    const ws = workspaceWithReadings(3);
    await page.evaluate(installWorkspace, ws);
    await settled(page);
    await page.evaluate(() => {
      document.getElementById('fbadge').style.display = 'block';
      window.orb.panX = 4;
      window.orb.panY = -1.5;
    });
    const before = await page.evaluate(workspaceState);
    await page.click('#btnNewKiln');
    assert.equal(await page.locator('#newKilnModal').evaluate((m) => m.style.display), 'flex');
    const text = await page.locator('#newKilnModal').innerText();
    for (const part of ['WARNING — DESTRUCTIVE ACTION', 'You are about to clear all stacks.', 'permanently lost', 'Make sure you have saved your project before continuing.', '✕ Clear All & Start Fresh']) {
      assert.ok(text.includes(part), part);
    }
    await screenshot(page, 'new-workspace-confirm');
    await page.click('#newKilnCancel');
    assert.equal(await page.locator('#newKilnModal').isVisible(), false);
    await page.click('#btnNewKiln');
    await page.mouse.click(10, 400);
    assert.equal(await page.locator('#newKilnModal').isVisible(), false, 'a click on the dark layer closes it');
    assert.deepEqual(await page.evaluate(workspaceState), before, 'cancelled twice, nothing changed');

    await page.click('#btnNewKiln');
    await page.click('#newKilnConfirm');
    await settled(page);
    const st = await page.evaluate(workspaceState);
    const fresh = { id: 0, name: 'Stack 1', color: '#C84A0A', notes: '', data: [], nLayers: 10, nRows: 8, nPos: 6, barL: 24, barW: 6, barH: 1, barGap: 0.5, posX: 0, posY: 0, posZ: 0, visibleLayers: [] };
    assert.deepEqual(st.stacks, [fresh]);
    assert.deepEqual(st.tabs, ['Kiln 1']);
    assert.equal(st.kilns.length, 1);
    assert.deepEqual(st.kilns[0].stacks, [fresh]);
    assert.deepEqual([st.globals.minT, st.globals.maxT, st.controls.minT, st.controls.maxT], [0, 100, '0', '100']);
    assert.deepEqual(st.orb, { theta: Math.PI / 2, phi: 1.1, r: 60, px: 0, py: 0, pz: 0, panX: 4, panY: -1.5 }, 'the pan stays');
    assert.deepEqual(st.controls.layout, ['10', '10', '8', '8', '6', '6', '0.5']);
    assert.equal(st.controls.vGap, '0.50');
    // untouched: scheme, switches, reading order, labels
    assert.deepEqual([st.globals.scheme, st.mapping, st.compass], [before.globals.scheme, before.mapping, before.compass]);
    assert.equal(await page.locator('#fbadge').isVisible(), false);
    assert.equal(await page.locator('#emptyState').evaluate((e) => e.classList.contains('show')), true);
    assert.equal(await page.evaluate(() => window._cellInstMesh ? window._cellInstMesh.count : 0), 0);
  });
});

test('NEW with readings only in another kiln tab clears at once', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await page.evaluate(() => {
      const other = window.snapshotCurrentKiln();
      other.name = 'Kiln 2';
      other.stacks[0].data = [12, 13];
      window.kilns.push(other);
    });
    await page.click('#btnNewKiln');
    assert.equal(await page.locator('#newKilnModal').isVisible(), false);
    assert.deepEqual(await page.evaluate(() => window.kilns.map((k) => k.name)), ['Kiln 1']);
  });
});

// A 10-bar stack whose stored hidden set also names bars 11 and 12, which it
// does not have: the badge and the tint of "⊞ All" count only its own bars,
// whether the set came with a project file or with a kiln switched to.
const HIDDEN_SETS = [
  { hidden: [10, 11], shownBars: 10, badge: false },
  { hidden: [2, 10, 11], shownBars: 9, badge: true },
];

test('hidden bars past a stack\'s count light neither the "hidden" badge nor "⊞ All", from a project or a kiln switch', async () => {
  await withPage(env, { localStorage: SETTLED, initScript: countLoads }, async ({ page }) => {
    const layerSection = () => page.evaluate(() => {
      const all = document.getElementById('btnAllLayers');
      return {
        badge: getComputedStyle(document.getElementById('layerFilterBadge')).display !== 'none',
        tint: [all.style.color, all.style.borderColor],
        shown: document.querySelectorAll('#layerBtns .lbtn.on').length,
        bars: document.querySelectorAll('#layerBtns .lbtn').length,
      };
    });
    const stack = (hidden) => ({ name: 'Hidden past', data: Array.from({ length: 480 }, (_, i) => 10 + (i % 7)), nLayers: 10, nRows: 8, nPos: 6, visibleLayers: hidden });
    const expected = (c) => ({ badge: c.badge, tint: c.badge ? ['var(--accent2)', 'var(--accent)'] : ['', ''], shown: c.shownBars, bars: 10 });
    const seen = [];
    for (const [i, c] of HIDDEN_SETS.entries()) {
      await openThroughInput(page, JSON.stringify({ _format: 'trnwl', stacks: [stack(c.hidden)] }), 'hidden.trnwl');
      await loaded(page, i + 1);
      await settled(page);
      seen.push(['project', c.hidden, await layerSection()]);
    }
    // A second kiln holding such a stack, switched to from its tab.
    await page.evaluate((st) => {
      window.kilns.push({ ...window.snapshotCurrentKiln(), name: 'Kiln 2', stacks: [{ ...st, id: 0 }], activeStackId: 0 });
      window.renderKilnTabs();
    }, stack(HIDDEN_SETS[0].hidden));
    await page.locator('#kilnTabBar .kiln-tab-name').nth(1).click();
    await page.waitForFunction(() => window.activeKilnId === 1);
    await settled(page);
    seen.push(['kiln switch', HIDDEN_SETS[0].hidden, await layerSection()]);
    assert.deepEqual(seen, [
      ...HIDDEN_SETS.map((c) => ['project', c.hidden, expected(c)]),
      ['kiln switch', HIDDEN_SETS[0].hidden, expected(HIDDEN_SETS[0])],
    ]);

    // "⊞ All" reads the same: with none of the stack's own bars hidden it
    // hides them all, and a second press shows them again.
    await page.click('#btnAllLayers');
    assert.deepEqual(await layerSection(), expected({ badge: true, shownBars: 0 }));
    await page.click('#btnAllLayers');
    assert.deepEqual(await layerSection(), expected({ badge: false, shownBars: 10 }));
  });
});
