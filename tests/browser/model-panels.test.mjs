// The kiln model's panels in the page: reading-order cards and their storage,
// the legend and the statistics section.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, pauseClock } from './harness.mjs';

const env = useBrowser();

// Terms accepted and the wizard done, so no first-run window covers the page.
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };

// A real mouse click at the element's centre, without the actionability waits
// that stall while the page's clock is paused.
async function press(page, selector) {
  const b = await page.locator(selector).boundingBox();
  await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
}

const openSettings = (page) => page.evaluate(() => {
  document.getElementById('settingsModal').classList.add('open');
  document.getElementById('settingsBackdrop').classList.add('open');
});

const cardState = (page) => page.$$eval('.map-card', (cards) =>
  Object.fromEntries(cards.map((c) => [c.id, c.classList.contains('on')])));

const litCards = async (page) => Object.entries(await cardState(page)).filter(([, on]) => on).map(([id]) => id);

test('a mapping card click stores the setting at once and the stored settings come back after a reload', async () => {
  await withPage(env, { localStorage: SETTLED, clock: true }, async ({ page }) => {
    assert.deepEqual(await litCards(page), ['cardLayerTopdown', 'cardRowFront', 'cardOrderRow', 'cardPosLeft']);
    assert.equal(await page.locator('#mappingPreview').textContent(), 'L1 = top bar  ·  R1 = front  ·  row-by-row  ·  A on left');
    assert.equal(await page.evaluate(() => localStorage.getItem('tarnwell_mapping_v1')), null, 'nothing stored before a click');

    await pauseClock(page);
    await openSettings(page);
    await press(page, '#cardLayerBottomup');
    await press(page, '#cardOrderLayer');
    assert.equal(await page.evaluate(() => localStorage.getItem('tarnwell_mapping_v1')),
      '{"mapLayerDir":"bottomup","mapRowDir":"frontback","mapReadOrder":"layermajor","mapPosDir":"leftright"}');
    assert.deepEqual(await litCards(page), ['cardLayerBottomup', 'cardRowFront', 'cardOrderLayer', 'cardPosLeft']);
    assert.equal(await page.locator('#mappingPreview').textContent(),
      'L1 = bottom bar  ·  R1 = front  ·  layer-by-layer  ·  A on left');
    assert.deepEqual(await page.evaluate(() => [window.mapLayerDir, window.mapReadOrder]), ['bottomup', 'layermajor']);

    // The saved badge shows for 1800 ms after the last save.
    assert.equal(await page.locator('#savedBadge').isVisible(), true);
    await page.clock.fastForward(1000);
    await press(page, '#cardPosRight');
    await page.clock.fastForward(1799);
    assert.equal(await page.locator('#savedBadge').isVisible(), true, 'the second save restarted the wait');
    await page.clock.fastForward(1);
    assert.equal(await page.locator('#savedBadge').isVisible(), false);

    await page.clock.resume();
    await page.reload({ waitUntil: 'load' });
    assert.deepEqual(await litCards(page), ['cardLayerBottomup', 'cardRowFront', 'cardOrderLayer', 'cardPosRight']);
    assert.equal(await page.locator('#mappingPreview').textContent(),
      'L1 = bottom bar  ·  R1 = front  ·  layer-by-layer  ·  A on right');
    assert.equal(await page.evaluate(() => window.getMappedIndex(window.S(), 0, 0, 0)), 9 * 6,
      'the top bar is the last of ten in the list');
  });
});

test('stored values that are not one of their setting\'s values keep the defaults', async () => {
  const stored = '{"mapLayerDir":"sideways","mapRowDir":"backfront","mapReadOrder":"","mapPosDir":7}';
  await withPage(env, { localStorage: { ...SETTLED, tarnwell_mapping_v1: stored } }, async ({ page }) => {
    assert.deepEqual(await litCards(page), ['cardLayerTopdown', 'cardRowBack', 'cardOrderRow', 'cardPosLeft']);
    assert.equal(await page.locator('#mappingPreview').textContent(), 'L1 = top bar  ·  R1 = back  ·  row-by-row  ·  A on left');
  });
});

// Colours of the legend's first and last columns, and its end texts.
const legend = (page) => page.evaluate(() => {
  const bar = document.getElementById('legBar');
  const ctx = bar.getContext('2d');
  const px = (x) => [...ctx.getImageData(x, 0, 1, 1).data.slice(0, 3)];
  const k = bar.width / 160;
  return {
    size: [bar.width, bar.height, bar.style.width, bar.style.height],
    first: px(0), middle: px(Math.floor(80 * k)), last: px(bar.width - 1),
    texts: [document.getElementById('legMin').textContent, document.getElementById('legMax').textContent],
  };
});

test('the legend shows the scale and redraws on a change of scheme and range', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    const heat = await legend(page);
    assert.deepEqual(heat.size, [160, 8, '160px', '8px']);
    assert.deepEqual([heat.first, heat.last, heat.texts], [[35, 99, 235], [220, 38, 38], ['0%', '100%']]);

    await page.evaluate(() => { window.scheme = 'viridis'; window.minT = 6.5; window.maxT = 24; window.drawLegend(); });
    const viridis = await legend(page);
    assert.deepEqual([viridis.first, viridis.last, viridis.texts], [[68, 1, 84], [253, 231, 37], ['6.5%', '24%']]);
    assert.notDeepEqual(viridis.middle, heat.middle);

    await page.evaluate(() => { window.scheme = 'iron'; window.minT = 0; window.maxT = 0; window.drawLegend(); });
    const flat = await legend(page);
    assert.deepEqual([flat.first, flat.last, flat.texts], [[255, 255, 255], [255, 255, 255], ['0%', '0%']]);
  });
  // On a high-density screen the backing store follows the pixel ratio.
  const ctx = await env.browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 2 });
  const page = await ctx.newPage();
  await page.goto(env.server.url, { waitUntil: 'load', timeout: 120000 });
  const sharp = await legend(page);
  assert.deepEqual(sharp.size, [320, 16, '160px', '8px']);
  assert.deepEqual([sharp.first, sharp.last], [[35, 99, 235], [220, 38, 38]]);
  await ctx.close();
});

const statsPanel = (page) => page.evaluate(() => ({
  shown: getComputedStyle(document.getElementById('statSec')).display !== 'none',
  values: ['mMin', 'mMax', 'mMean', 'mStd', 'mRange'].map((id) => document.getElementById(id).textContent),
  lines: [...document.querySelectorAll('#layerStats .ls-line')].map((l) => [
    l.querySelector('.ls-lbl').textContent, l.querySelector('.ls-val').textContent,
    getComputedStyle(l.querySelector('.ls-strip')).backgroundColor]),
  head: document.querySelector('#layerStats .ls-head')?.textContent,
}));

test('the statistics section describes the active stack and keeps its figures for an empty one', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    assert.deepEqual(await statsPanel(page), { shown: false, values: ['—', '—', '—', '—', '—'], lines: [], head: undefined });

    await page.evaluate(() => {
      const st = window.S();
      st.nLayers = 3; st.nRows = 2; st.nPos = 2;
      // bar 1 all 10, bar 2 all 50, bar 3 only two readings of 90 and the rest missing
      st.data = [10, 10, 10, 10, 50, 50, 50, 50, 90, 90];
      window.updateStats();
    });
    const shown = await statsPanel(page);
    assert.equal(shown.shown, true);
    assert.deepEqual(shown.values, ['10.0%', '90.0%', '42.0%', '29.93', '80.0%']);
    assert.equal(shown.head, 'PER LAYER');
    assert.deepEqual(shown.lines, [
      ['L1', '10.0% avg', 'rgb(35, 128, 193)'],
      ['L2', '50.0% avg', 'rgb(134, 188, 51)'],
      ['L3', '90.0% avg', 'rgb(224, 80, 29)'],
    ]);

    // An empty stack made active leaves the last figures where they are.
    await page.evaluate(() => {
      window.stacks = [window.S(), window.makeStack(1)];
      window.setActiveStack(1);
    });
    assert.deepEqual(await statsPanel(page), shown);
  });
});
