// The main road end to end: a readings file becomes the active stack, the
// panels follow it and the scene shows its cells.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, screenshot } from './harness.mjs';

const env = useBrowser();
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };

function readingsCsv() {
  const lines = ['layer,row,position,value'];
  for (let l = 1; l <= 4; l++) for (let r = 1; r <= 5; r++) for (let p = 1; p <= 3; p++) {
    lines.push(`${l},${r},${p},${(8 + l * 2 + r * 0.3 + p * 0.1).toFixed(1)}`);
  }
  return lines.join('\n') + '\n';
}

test('the demo data: stack activation rebuilds behind "ACTIVE-STACK" and the cells are drawn', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    // The demo button is hidden until Ctrl+D; its action is what a user gets.
    await page.evaluate(() => document.getElementById('btnDemo').click());
    await page.waitForFunction(() => document.getElementById('loadingLabel').textContent.includes('ACTIVE-STACK'));
    await page.waitForFunction(() => window._cellInstMesh && window._cellInstMesh.count === 480
      && !document.getElementById('loadingOverlay').classList.contains('show'));
    const st = await page.evaluate(() => ({ n: window.S().data.length, dims: [window.nLayers, window.nRows, window.nPos], name: window.S().name }));
    assert.deepEqual(st, { n: 480, dims: [10, 8, 6], name: 'moisture_demo' });
    assert.equal(await page.locator('#emptyState').isVisible(), false);
    assert.equal(await page.locator('#appFooter').isVisible(), true);
    assert.match(await page.locator('#footerStackInfo').textContent(), /1 stack · Active: moisture_demo · 10L × 8R × 6P = 480 pts \(480 loaded\)/);
    assert.equal(await page.locator('#statSec').isVisible(), true);
    assert.equal(await page.locator('#stackList .st-row').count(), 1);
    assert.equal(await page.locator('#kilnTabBar .kiln-tab').first().textContent(), 'Kiln 1');
    await screenshot(page, 'main-road-demo');
  });
});

test('a readings file through the sidebar input: dimensions from its columns, the list and the footer follow', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await page.setInputFiles('#csvFile', { name: 'North <b>door</b>.csv', mimeType: 'text/csv', buffer: Buffer.from(readingsCsv()) });
    await page.waitForFunction(() => window._cellInstMesh && window._cellInstMesh.count === 60);
    const st = await page.evaluate(() => ({ dims: [window.nLayers, window.nRows, window.nPos], name: window.S().name, range: [window.minT, window.maxT] }));
    assert.deepEqual(st.dims, [4, 5, 3]);
    assert.equal(st.name, 'North <b>door</b>');
    assert.equal(await page.locator('#stackList [data-stack-name]').inputValue(), 'North <b>door</b>');
    assert.match(await page.locator('#footerStackInfo').textContent(), /Active: North <b>door<\/b> · 4L × 5R × 3P/);
    assert.equal(await page.locator('#sidebar b:has-text("door")').count(), 0, 'the name never becomes markup');
  });
});
