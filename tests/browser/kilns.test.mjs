// Kiln tabs: adding, switching and closing kilns through the tab bar, and what
// a kiln gives back when it is made live again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, screenshot } from './harness.mjs';

const env = useBrowser();
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };

// A readings file of 4 bars × 5 rows × 3 positions, all readings near `base`.
function readingsCsv(base) {
  const lines = ['layer,row,position,value'];
  for (let l = 1; l <= 4; l++) for (let r = 1; r <= 5; r++) for (let p = 1; p <= 3; p++) {
    lines.push(`${l},${r},${p},${(base + l + r * 0.3 + p * 0.1).toFixed(1)}`);
  }
  return lines.join('\n') + '\n';
}

async function loadReadings(page, name, base) {
  await page.setInputFiles('#csvFile', { name: `${name}.csv`, mimeType: 'text/csv', buffer: Buffer.from(readingsCsv(base)) });
  await page.waitForFunction((n) => window.S().name === n && window.S().data.length === 60, name);
}

const settled = (page) => page.waitForFunction(() => window._cellInstMesh
  && !document.getElementById('loadingOverlay').classList.contains('show'));

const tabState = (page) => page.evaluate(() => ({
  names: [...document.querySelectorAll('#kilnTabBar .kiln-tab-name')].map((t) => t.textContent),
  active: [...document.querySelectorAll('#kilnTabBar .kiln-tab')].findIndex((t) => t.classList.contains('active')),
  activeKilnId: window.activeKilnId,
  liveStack: window.S().name,
}));

// Three kilns "A", "B", "C", each with one small loaded stack named after
// it, and the first one live, drawn in the tab bar.
function threeKilns() {
  const kiln = (name, base) => {
    const k = window.snapshotCurrentKiln();
    const st = window.makeStack(0);
    Object.assign(st, { name: `stack-${name}`, data: [base, base + 1, base + 2], nLayers: 1, nRows: 1, nPos: 3 });
    return { ...k, name, stacks: [{ ...k.stacks[0], ...st, visibleLayers: [] }], activeStackId: 0 };
  };
  window.kilns = [kiln('A', 8), kiln('B', 12), kiln('C', 16)];
  window.activeKilnId = 0;
  window.restoreKilnSnapshot(window.kilns[0]);
  window.renderKilnTabs();
}

test('closing each position with each active tab leaves the kiln the tab rules name active', async () => {
  // [active tab, closed tab, tabs left, the active one among them]
  const cases = [
    [2, 0, 'BC', 'C'], [1, 0, 'BC', 'B'], [0, 0, 'BC', 'B'],
    [0, 1, 'AC', 'A'], [1, 1, 'AC', 'A'], [2, 1, 'AC', 'C'],
    [0, 2, 'AB', 'A'], [1, 2, 'AB', 'B'], [2, 2, 'AB', 'B'],
  ];
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    for (const [active, closed, left, live] of cases) {
      const label = `active ${active}, closing ${closed}`;
      await page.evaluate(threeKilns);
      await settled(page);
      if (active !== 0) await page.locator('#kilnTabBar .kiln-tab-name').nth(active).click();
      assert.equal((await tabState(page)).liveStack, `stack-${'ABC'[active]}`, label);
      // A change made after the last switch: a close keeps it when the kiln stays active.
      await page.evaluate(() => window.S().visibleLayers.add(3));
      await page.locator('#kilnTabBar .kiln-tab').nth(closed).locator('.tab-close').click();
      const s = await tabState(page);
      assert.deepEqual(s.names, left.split(''), label);
      assert.equal(s.names[s.active], live, label);
      assert.equal(s.activeKilnId, s.active, label);
      assert.equal(s.liveStack, `stack-${live}`, label);
      const kept = await page.evaluate(() => window.S().visibleLayers.has(3));
      assert.equal(kept, 'ABC'[active] === live, `${label}: the hidden bar of the kiln that stayed`);
      assert.equal(await page.evaluate(() => window.kilns.length), 2);
      await settled(page);
    }
  });
});

test('the last kiln cannot be closed, and a click on the active tab changes nothing', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await loadReadings(page, 'only', 9);
    await settled(page);
    assert.equal(await page.locator('#kilnTabBar .tab-close').count(), 0, 'no close mark on the only tab');
    await page.evaluate(() => window.closeKiln(0));
    assert.equal(await page.locator('#reportSaveToast').textContent().then((t) => t.includes('Cannot close the last kiln.')), true);
    assert.equal(await page.evaluate(() => window.kilns.length), 1);

    await page.click('#kilnTabBar .kiln-tab-add');
    await settled(page);
    await page.evaluate(() => {
      window.S().data = [11, 12, 13];
      window.orb.theta = 0.4;
      window.__mesh = window._cellInstMesh;
      window.__stacks = window.stacks;
      window.__entry = window.kilns[1];
    });
    await page.locator('#kilnTabBar .kiln-tab.active .kiln-tab-name').click();
    assert.deepEqual(await page.evaluate(() => [
      window.stacks === window.__stacks, window._cellInstMesh === window.__mesh, window.kilns[1] === window.__entry,
      window.orb.theta, window.activeKilnId, document.getElementById('loadingOverlay').classList.contains('show'),
    ]), [true, true, true, 0.4, 1, false]);
  });
});

// Everything a kiln gives back, read from the model and from the controls.
const kilnView = (page) => page.evaluate(() => ({
  stacks: window.stacks.map((st) => ({ name: st.name, n: st.data.length, first: st.data[0], dims: [st.nLayers, st.nRows, st.nPos], gap: st.barGap, hidden: [...st.visibleLayers] })),
  activeStackId: window.activeStackId,
  globals: window._kilnGlobals(),
  controls: {
    minT: document.getElementById('minT').value, maxT: document.getElementById('maxT').value,
    scheme: [...document.querySelectorAll('.sc.on')].map((b) => b.dataset.s),
    sOp: document.getElementById('sOp').value, vOp: document.getElementById('vOp').textContent,
    sEd: document.getElementById('sEd').value, vEd: document.getElementById('vEd').textContent,
    lit: ['tVal', 'tEdge', 'tBox', 'tGap', 'tAnn', 'tFloor', 'tCompass'].filter((id) => document.getElementById(id).classList.contains('on')),
    compassBox: document.getElementById('compassBox').style.display,
    layout: ['sLay', 'nLayManual', 'sRow', 'nRowManual', 'sPos', 'nPosManual', 'sGap'].map((id) => document.getElementById(id).value),
    vGap: document.getElementById('vGap').textContent,
  },
  angles: [window.orb.theta, window.orb.phi],
}));

test('switching away and back gives the kiln back whole; reading order and labels stay as set', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    // Kiln 1: two loaded stacks, the second active with bars 3 and 1 hidden.
    await loadReadings(page, 'north', 8);
    await page.evaluate(() => {
      const b = window.makeStack(1);
      Object.assign(b, { data: [14, 15, 16, 17], nLayers: 2, nRows: 2, nPos: 1, barGap: 1.25, posX: 10 });
      window.stacks.push(b);
      window.setActiveStack(1);
      b.visibleLayers.add(3);
      b.visibleLayers.add(1);
    });
    await settled(page);
    await page.click('#btnSettings');
    await page.click('.sc[data-s="plasma"]');
    await page.fill('#minT', '9');
    await page.press('#minT', 'Enter');
    await page.locator('#sOp').focus();
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowLeft');
    await page.click('#tVal');
    await page.click('#tCompass');
    await page.click('#settingsClose');
    await page.evaluate(() => { window.orb.theta = 0.9; window.orb.phi = 0.6; window.camUpdate(); });
    // What an analysis run leaves: flags on the cells, the mode on, a results panel.
    const analysed = () => page.evaluate(() => {
      window.smartFlags.set('0-1-1-0', 'outlier');
      window.smartActive = true;
      document.getElementById('analysisResults').append('Score 88');
    });
    const analysis = () => page.evaluate(() => [window.smartFlags.size, window.smartActive, document.getElementById('analysisResults').textContent]);
    await analysed();
    const before = await kilnView(page);
    assert.deepEqual([before.globals.scheme, before.globals.minT, before.globals.fillAlpha, before.globals.showVal, before.globals.showCompass],
      ['plasma', 9, 0.8, false, false]);

    // A new kiln: one empty stack and the colour range and scheme as they were.
    await page.click('#kilnTabBar .kiln-tab-add');
    await settled(page);
    const blank = await kilnView(page);
    assert.deepEqual(blank.stacks, [{ name: 'Stack 1', n: 0, first: undefined, dims: [10, 8, 6], gap: 0.5, hidden: [] }]);
    assert.deepEqual(blank.globals, before.globals);
    assert.deepEqual([blank.controls.minT, blank.controls.maxT, blank.controls.scheme], [before.controls.minT, before.controls.maxT, ['plasma']]);
    assert.deepEqual(blank.controls.layout, ['10', '10', '8', '8', '6', '6', '0.5']);
    assert.deepEqual(await analysis(), [0, false, ''], 'adding a kiln empties the flags and the results panel');
    assert.equal(await page.locator('#emptyState').isVisible(), true);
    assert.deepEqual((await tabState(page)).names, ['Kiln 1', 'Kiln 2']);

    // Kiln 2 changes the reading order, a label, its scheme and switches.
    await page.click('#btnSettings');
    await page.click('.map-card[data-map="rowDir"][data-val="backfront"]');
    await page.locator('.cmp-inp[data-key="front"]').fill('Door');
    await page.click('.sc[data-s="cool"]');
    await page.click('#tEdge');
    await page.click('#settingsClose');
    await loadReadings(page, 'south', 20);
    await page.evaluate(() => { window.orb.theta = 2.2; });
    await analysed();

    await page.locator('#kilnTabBar .kiln-tab-name').nth(0).click();
    assert.equal(await page.locator('#loadingLabel').textContent(), 'KILN-SWITCH');
    await settled(page);
    const back = await kilnView(page);
    assert.deepEqual(back.stacks, before.stacks);
    assert.equal(back.activeStackId, 1);
    assert.deepEqual(back.globals, before.globals);
    assert.deepEqual(back.controls, before.controls);
    assert.equal(back.controls.compassBox, 'none');
    for (const [i, a] of back.angles.entries()) assert.ok(Math.abs(a - before.angles[i]) < 1e-12, 'camera angles');
    // Page-wide settings are not kiln settings.
    assert.deepEqual(await page.evaluate(() => [window.mapRowDir, window.orientLabels.front]), ['backfront', 'Door']);
    // The scene shows this kiln: both stacks' cells, the second with bars 3 and 1 hidden.
    assert.equal(await page.evaluate(() => window._cellInstMesh.count), 64);
    assert.deepEqual(await analysis(), [0, false, ''], 'a switch empties the flags and the results panel');
    await screenshot(page, 'kilns-switched-back');

    // And Kiln 2 comes back as it was left.
    await page.locator('#kilnTabBar .kiln-tab-name').nth(1).click();
    await settled(page);
    const two = await kilnView(page);
    assert.deepEqual(two.stacks.map((s) => [s.name, s.n]), [['south', 60]]);
    assert.deepEqual([two.globals.scheme, two.globals.showEdge, two.controls.scheme], ['cool', false, ['cool']]);
    assert.ok(Math.abs(two.angles[0] - 2.2) < 1e-12);
  });
});
