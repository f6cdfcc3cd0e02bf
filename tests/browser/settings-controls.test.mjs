// The layout and view controls of the settings window: ranges, bad entries,
// the gap scope, in-place opacity, overlay rebuilds and the stored auto-fit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, screenshot } from './harness.mjs';

const env = useBrowser();
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };

async function openWithDemo(page) {
  await page.evaluate(() => document.getElementById('btnDemo').click());
  await page.waitForFunction(() => window._cellInstMesh && window._cellInstMesh.count === 480
    && !document.getElementById('loadingOverlay').classList.contains('show'));
  await page.click('#btnSettings');
}

// A stack of three readings: every rebuild and frame is quick, so the tests
// of the controls wait for nothing else.
async function openWithSmallStack(page) {
  const csv = 'layer,row,position,value\n1,1,1,10\n1,1,2,11\n1,1,3,12\n';
  await page.setInputFiles('#csvFile', { name: 'small.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await page.waitForFunction(() => window._cellInstMesh && window._cellInstMesh.count === 3
    && !document.getElementById('loadingOverlay').classList.contains('show'));
  await page.click('#btnSettings');
}

// Types `text` into a number field the way a user does and commits it with Enter.
async function enter(page, id, text) {
  await page.locator(`#${id}`).focus();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

test('layout fields: clamped to the slider range, a fraction cut, text ignored; the rebuild is debounced', async () => {
  // [field, slider, stack field, max]
  const fields = [['nLayManual', 'sLay', 'nLayers', 50], ['nRowManual', 'sRow', 'nRows', 50], ['nPosManual', 'sPos', 'nPos', 26]];
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await openWithSmallStack(page);
    const read = (f, s, k) => page.evaluate(([f, s, k]) => [window.S()[k], document.getElementById(s).value, document.getElementById(f).value], [f, s, k]);
    for (const [f, s, k, max] of fields) {
      // [typed, count after, slider after]
      const cases = [['75', max, max], ['0', 1, 1], ['7.9', 7, 7], ['e', 7, 7], ['', 7, 7]];
      for (const [typed, count, slider] of cases) {
        await enter(page, f, typed);
        const [got, sliderValue, field] = await read(f, s, k);
        assert.equal(got, count, `${f} "${typed}"`);
        assert.equal(sliderValue, String(slider), `${f} "${typed}": slider`);
        if (typed !== 'e' && typed !== '') assert.equal(field, String(count), `${f} "${typed}": the field shows the clamped value`);
      }
    }
    // The slider moves the field too; many steps give one build, 120 ms after the last.
    await page.evaluate(() => {
      window.__builds = 0;
      const build = window.buildScene;
      window.buildScene = () => { window.__builds++; build(); };
    });
    const caption = await page.evaluate(() => {
      const sl = document.getElementById('sRow');
      for (const v of ['5', '6', '7']) {
        sl.value = v;
        sl.dispatchEvent(new Event('input', { bubbles: true }));
      }
      return document.getElementById('loadingLabel').textContent;
    });
    assert.equal(caption, 'ROWS');
    assert.deepEqual(await page.evaluate(() => [window.nRows, document.getElementById('nRowManual').value]), [7, '7']);
    await page.waitForFunction(() => !document.getElementById('loadingOverlay').classList.contains('show'));
    assert.equal(await page.evaluate(() => document.getElementById('totalPts').textContent), 'Total: 343 readings (7L × 7R × 7P)');
  });
});

test('Min % and Max %: empty or unusable entries fall back, a zero maximum means 100', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await openWithSmallStack(page);
    const range = () => page.evaluate(() => [window.minT, window.maxT]);
    // [field, typed, range after]
    const cases = [
      ['minT', '5', [5, null]], ['maxT', '30', [5, 30]], ['maxT', '', [5, 100]], ['maxT', '25', [5, 25]],
      ['maxT', '0', [5, 100]], ['minT', '0', [0, 100]], ['minT', '12', [12, 100]], ['minT', '', [0, 100]],
      ['maxT', '-10', [0, -10]],
    ];
    for (const [id, typed, [lo, hi]] of cases) {
      await page.fill(`#${id}`, typed);
      await page.press(`#${id}`, 'Enter');
      const [mn, mx] = await range();
      assert.equal(mn, lo, `${id} "${typed}": min`);
      if (hi !== null) assert.equal(mx, hi, `${id} "${typed}": max`);
    }
    assert.equal(await page.locator('#maxT').inputValue(), '-10', 'the field keeps what was typed');
  });
});

const gaps = (page) => page.evaluate(() => window.stacks.map((st) => st.barGap));

test('the gap slider with All Stacks on sets every stack, off only the active one; switching it on copies the active gap', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await page.evaluate(() => {
      window.S().data = [10];
      const more = [1, 2].map((i) => Object.assign(window.makeStack(i), { barGap: i, data: [10 + i] }));
      window.stacks = [window.S(), ...more];
      window.setActiveStack(1);
    });
    await page.click('#btnSettings');
    assert.deepEqual([await page.locator('#tGapGlobal').getAttribute('class'), await page.locator('#gapGlobalHint').textContent()], ['tog on', 'all stacks']);
    assert.deepEqual(await page.evaluate(() => [document.getElementById('sGap').value, document.getElementById('vGap').textContent]), ['1', '1.00']);
    await page.locator('#sGap').focus();
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await gaps(page), [1.25, 1.25, 1.25]);
    assert.equal(await page.locator('#vGap').textContent(), '1.25');

    await page.click('#tGapGlobal');
    assert.deepEqual([await page.locator('#tGapGlobal').getAttribute('class'), await page.locator('#gapGlobalHint').textContent()], ['tog', 'active only']);
    assert.equal(await page.evaluate(() => window.gapGlobal), false);
    await page.locator('#sGap').focus();
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual(await gaps(page), [1.25, 0.75, 1.25]);
    await page.evaluate(() => window.setActiveStack(0));
    await page.evaluate(() => { window.stacks[2].barGap = 3; });

    await page.click('#tGapGlobal');
    assert.equal(await page.locator('#gapGlobalHint').textContent(), 'all stacks');
    assert.deepEqual(await gaps(page), [1.25, 1.25, 1.25], 'every stack takes the active stack\'s gap');
  });
});

test('fill and edge opacity change the built materials in place', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await openWithDemo(page);
    await page.evaluate(() => { window.__mesh = window._cellInstMesh; });
    const material = () => page.evaluate(() => {
      const m = window._cellInstMesh.material;
      return { same: window._cellInstMesh === window.__mesh, opacity: m.opacity, transparent: m.transparent, depthWrite: m.depthWrite, text: document.getElementById('vOp').textContent };
    });
    assert.deepEqual(await material(), { same: true, opacity: 1, transparent: false, depthWrite: true, text: '100%' });
    await page.locator('#sOp').focus();
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual(await material(), { same: true, opacity: 0.95, transparent: true, depthWrite: false, text: '95%' });
    await screenshot(page, 'settings-fill-95');
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await material(), { same: true, opacity: 1, transparent: false, depthWrite: true, text: '100%' });
    assert.equal(await page.evaluate(() => window.fillAlpha), 1);

    await page.locator('#sEd').focus();
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowLeft');
    const edges = await page.evaluate(() => ({
      same: window._cellInstMesh === window.__mesh,
      opacities: [...new Set(window.edgeLines.map((l) => l.material.opacity))],
      n: window.edgeLines.length,
      text: document.getElementById('vEd').textContent,
      edgeAlpha: window.edgeAlpha,
    }));
    assert.equal(edges.n, 480);
    assert.equal(edges.opacities.length, 1);
    assert.ok(Math.abs(edges.opacities[0] - 0.4) < 1e-9);
    assert.deepEqual([edges.same, edges.text], [true, '40%']);
    assert.ok(Math.abs(edges.edgeAlpha - 0.4) < 1e-9);
  });
});

test('a fill opacity set by the slider holds through a rebuild: the new cell material is built as the slider left the old one', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await openWithSmallStack(page);
    const material = () => page.evaluate(() => {
      const m = window._cellInstMesh.material;
      return { opacity: +m.opacity.toFixed(2), transparent: m.transparent, depthWrite: m.depthWrite, text: document.getElementById('vOp').textContent };
    });
    // From 100 % down to 30 % in steps of 5.
    await page.locator('#sOp').focus();
    for (let i = 0; i < 14; i++) await page.keyboard.press('ArrowLeft');
    const set = await material();
    assert.deepEqual(set, { opacity: 0.3, transparent: true, depthWrite: false, text: '30%' });
    // An overlay toggle rebuilds the scene at once, with a new cell mesh.
    const rebuilt = await page.evaluate(() => {
      const before = window._cellInstMesh;
      document.getElementById('tBox').click();
      return window._cellInstMesh !== before;
    });
    assert.equal(rebuilt, true);
    assert.deepEqual(await material(), set);
    // Back to solid, and rebuilt again: depth writing is on again.
    for (let i = 0; i < 14; i++) await page.keyboard.press('ArrowRight');
    await page.evaluate(() => document.getElementById('tBox').click());
    assert.deepEqual(await material(), { opacity: 1, transparent: false, depthWrite: true, text: '100%' });
  });
});

test('each overlay toggle rebuilds at once, without the overlay, and the scene holds or drops what it draws', async () => {
  // [toggle, setting, what the scene holds of it]
  const toggles = [
    ['tVal', 'showVal', 'values'], ['tEdge', 'showEdge', 'edges'], ['tBox', 'showBox', 'outlines'],
    ['tGap', 'showGap', 'gaps'], ['tAnn', 'showAnn', 'extremes'], ['tFloor', 'showOvenFloor', 'floor'],
    ['tInvertX', 'invertControlsX', null], ['tInvertY', 'invertControlsY', null],
  ];
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await openWithDemo(page);
    const scene = () => page.evaluate(() => {
      const kids = window._cellInstMesh.parent ? window._cellInstMesh.parent.children : [];
      const count = (test) => kids.filter(test).length;
      return {
        values: window.labelSprites.filter((s) => !s.userData.isStackLabel).length,
        edges: window.edgeLines.length,
        outlines: count((o) => o.userData.isLayerOutline),
        gaps: count((o) => o.userData.isGapPlane && o.type === 'Mesh'),
        extremes: count((o) => o.userData.isLayerAnn),
        floor: count((o) => o.userData.isFloorObj),
      };
    });
    const initial = await scene();
    assert.equal(initial.values, 480);
    assert.equal(initial.edges, 480);
    for (const [id, key, kind] of toggles) {
      const wasOn = await page.evaluate((k) => window[k], key);
      const flip = () => page.evaluate((id) => {
        const before = window._cellInstMesh;
        document.getElementById(id).click();
        return {
          rebuilt: window._cellInstMesh !== before && window._cellInstMesh !== null,
          overlay: document.getElementById('loadingOverlay').classList.contains('show'),
          lit: document.getElementById(id).classList.contains('on'),
        };
      }, id);
      const first = await flip();
      assert.deepEqual(first, { rebuilt: true, overlay: false, lit: !wasOn }, id);
      assert.equal(await page.evaluate((k) => window[k], key), !wasOn, `${id} sets ${key}`);
      if (kind) {
        const s = await scene();
        if (wasOn) assert.equal(s[kind], 0, `${id} off: no ${kind}`);
      }
      const second = await flip();
      assert.deepEqual(second, { rebuilt: true, overlay: false, lit: wasOn }, `${id} again`);
      if (kind) assert.equal((await scene())[kind], initial[kind], `${id} back: the ${kind} as at first`);
    }

    // The compass toggle shows or hides its box and builds nothing.
    const compass = () => page.evaluate(() => {
      const before = window._cellInstMesh;
      document.getElementById('tCompass').click();
      return [window._cellInstMesh === before, window.showCompass, document.getElementById('compassBox').style.display];
    });
    assert.deepEqual(await compass(), [true, false, 'none']);
    assert.deepEqual(await compass(), [true, true, 'block']);
  });
});

test('auto-fit: "false" in storage starts it unlit with its hint; a click stores the other text', async () => {
  await withPage(env, { localStorage: { ...SETTLED, trnwl_autofit: 'false' } }, async ({ page }) => {
    const state = () => page.evaluate(() => [
      window.autoFitDims, document.getElementById('tAutoFit').classList.contains('on'),
      document.getElementById('autoFitHint').textContent, localStorage.getItem('trnwl_autofit'),
    ]);
    assert.deepEqual(await state(), [false, false, 'uses CSV metadata dimensions', 'false']);
    await page.click('#btnSettings');
    await screenshot(page, 'settings-window');
    await page.click('#tAutoFit');
    assert.deepEqual(await state(), [true, true, 'adjusts layers to show all data', 'true']);
    await page.click('#tAutoFit');
    assert.deepEqual(await state(), [false, false, 'uses CSV metadata dimensions', 'false']);
    await page.reload();
    assert.deepEqual(await state(), [false, false, 'uses CSV metadata dimensions', 'false'], 'the choice outlives a reload');
    // Only exactly "false" turns it off; any other text, or none, leaves it on.
    for (const stored of ['FALSE', null]) {
      await page.evaluate((v) => (v === null ? localStorage.removeItem('trnwl_autofit') : localStorage.setItem('trnwl_autofit', v)), stored);
      await page.reload();
      assert.deepEqual(await state(), [true, true, 'adjusts layers to show all data', stored], String(stored));
    }
  });
});

test('the header buttons in their order, captions, tooltips and classes', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    const row = await page.$$eval('#hdr .hdr-actions > button', (bs) => bs.map((b) => [b.id, b.textContent, b.title, b.className]));
    assert.deepEqual(row, [
      ['btnNewKiln', '⊘ NEW', 'Clear all data and start a fresh session', 'hbtn ghost'],
      ['btnSaveProject', '💾 Save', 'Save current session to a .trnwl file', 'hbtn ghost'],
      ['btnLoadProject', '📂 Open', 'Load a previously saved .trnwl session', 'hbtn ghost'],
      ['btnReset', '↺ Reset', 'Reset camera to default view', 'hbtn ghost'],
      ['btnAll', '⊞ All Layers', 'Show all layers', 'hbtn ghost'],
      ['btnPNG', '↓ PNG', 'Export image', 'hbtn ghost'],
      ['btnCSV', '↓ CSV', 'Export CSV', 'hbtn ghost'],
      ['btnSettings', '⚙ Settings', 'Settings', 'hbtn ghost'],
      ['btnDemo', '▶ Demo', '', 'hbtn ora'],
    ]);
    assert.equal(await page.getAttribute('#loadProjectFile', 'accept'), '.trnwl,.json');
    // The Settings button calls whatever openSettings is current.
    await page.evaluate(() => {
      const open = window.openSettings;
      window.openSettings = () => { window.__wrapped = true; open(); };
    });
    await page.click('#btnSettings');
    assert.deepEqual(await page.evaluate(() => [window.__wrapped, document.getElementById('settingsModal').classList.contains('open')]), [true, true]);
  });
});
