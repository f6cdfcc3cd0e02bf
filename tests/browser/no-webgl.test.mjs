// A computer without WebGL still gets a working page, with the reason shown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage } from './harness.mjs';

const env = useBrowser();

function refuseWebGL() {
  const orig = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    if (/webgl/i.test(kind)) return null;
    return orig.call(this, kind, ...rest);
  };
}

test('without WebGL start-up carries on: the failure is logged and shown, and the rest of the page is wired', async () => {
  await withPage(env, { initScript: refuseWebGL }, async ({ page, consoleErrors }) => {
    assert.ok(consoleErrors.some((t) => t.startsWith('3D renderer could not be created')), consoleErrors.join('\n'));
    assert.equal(await page.locator('#reportToastTitle').textContent(), 'Error');
    assert.match(await page.locator('#reportToastPath').textContent(), /WebGL/);
    assert.equal(await page.locator('#emptyStateGpuNote').isVisible(), true);
    assert.equal(await page.locator('#emptyStateHeading').textContent(), 'No data loaded');
    // steps after the renderer still ran: the title was set at DOMContentLoaded
    assert.equal(await page.title(), 'Tarnwell v1.40.0 — Vennacor LLC');
    // the 2D legend still draws its scale
    assert.equal(await page.locator('#legMax').textContent(), '100%');
  });
});

test('with WebGL the failure note stays hidden', async () => {
  await withPage(env, {}, async ({ page, consoleErrors }) => {
    assert.equal(await page.locator('#emptyStateGpuNote').isVisible(), false);
    assert.equal(await page.locator('#reportSaveToast').isVisible(), false);
    assert.deepEqual(consoleErrors, []);
  });
});
