// The colour-scale controls of the settings window recolour what is shown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage } from './harness.mjs';

const env = useBrowser();
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };

const legendEnds = (page) => page.evaluate(() => {
  const bar = document.getElementById('legBar');
  const px = (x) => [...bar.getContext('2d').getImageData(x, Math.floor(bar.height / 2), 1, 1).data.slice(0, 3)];
  return { first: px(0), last: px(bar.width - 1), texts: [legMin.textContent, legMax.textContent] };
});

test('a scheme button and the range fields redraw the legend and recolour the built cells', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await page.evaluate(() => document.getElementById('btnDemo').click());
    await page.waitForFunction(() => window._cellInstMesh && window._cellInstMesh.count === 480
      && !document.getElementById('loadingOverlay').classList.contains('show'));
    const cell0 = () => page.evaluate(() => [...window._cellInstMesh.instanceColor.array.slice(0, 3)].map((c) => Math.round(c * 255)));
    const before = await cell0();

    await page.click('#btnSettings');
    assert.equal(await page.locator('#settingsModal').isVisible(), true);
    await page.click('.sc[data-s="viridis"]');
    assert.equal(await page.evaluate(() => window.scheme), 'viridis');
    assert.deepEqual(await page.$$eval('.sc.on', (els) => els.map((e) => e.dataset.s)), ['viridis']);
    const viridis = await legendEnds(page);
    assert.deepEqual([viridis.first, viridis.last], [[68, 1, 84], [253, 231, 37]]);
    assert.notDeepEqual(await cell0(), before, 'the built cells took the new scheme in place');
    assert.equal(await page.evaluate(() => window._cellInstMesh.count), 480);

    await page.fill('#minT', '5');
    await page.press('#minT', 'Enter');
    await page.fill('#maxT', '0');
    await page.press('#maxT', 'Enter');
    assert.deepEqual(await page.evaluate(() => [window.minT, window.maxT]), [5, 100]);
    assert.deepEqual((await legendEnds(page)).texts, ['5%', '100%']);
    await page.fill('#minT', '');
    await page.press('#minT', 'Enter');
    assert.equal(await page.evaluate(() => window.minT), 0);

    await page.click('#settingsBackdrop', { position: { x: 5, y: 5 } });
    assert.equal(await page.locator('#settingsModal').isVisible(), false);
  });
});
