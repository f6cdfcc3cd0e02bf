// The page as it starts: bands, sidebar, stacking, theme and start-up order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, box, screenshot } from './harness.mjs';

const env = useBrowser();

async function bands(page) {
  const out = {};
  for (const id of ['titleBar', 'hdr', 'kilnTabBar', 'onboardBanner', 'vprow', 'appFooter', 'vc-footer', 'sidebar']) {
    out[id] = await box(page, '#' + id);
  }
  return out;
}

test('a first start: bands at their fixed heights, the viewport row takes the rest, nothing leaves the machine', async () => {
  await withPage(env, {}, async ({ page, externalRequests, consoleErrors }) => {
    const b = await bands(page);
    assert.deepEqual([b.titleBar.y, b.titleBar.height], [0, 32]);
    assert.deepEqual([b.hdr.y, b.hdr.height], [32, 54]);
    assert.deepEqual([b.kilnTabBar.y, b.kilnTabBar.height], [86, 32]);
    // The banner may be shown or not; the viewport row starts right under it.
    if (b.onboardBanner.height > 0) assert.equal(b.onboardBanner.y, 118);
    assert.equal(b.vprow.y, 118 + b.onboardBanner.height);
    // No readings yet: the status footer is hidden, so the maker footer follows the viewport row.
    assert.equal(b.appFooter.height, 0);
    assert.equal(b.vprow.bottom, 800 - 28);
    assert.deepEqual([b['vc-footer'].y, b['vc-footer'].height], [772, 28]);
    assert.equal(b.sidebar.width, 272);
    assert.equal(b.sidebar.right, 1280);

    assert.equal(await page.title(), 'Tarnwell v1.40.0 — Vennacor LLC');
    assert.equal(await page.locator('#hdrVersionBadge').textContent(), 'v1.40.0');
    // the splash screen's version line and the maker footer's
    assert.deepEqual(await page.locator('.app-version').allTextContents(), ['v1.40.0', 'v1.40.0']);
    assert.equal(await page.locator('#emptyStateHeading').textContent(), 'No data loaded');
    assert.equal(await page.locator('#emptyState').isVisible(), true);
    assert.deepEqual(externalRequests, []);
    assert.deepEqual(consoleErrors, []);
  });
});

test('the status footer takes its 24 px out of the viewport row when shown', async () => {
  await withPage(env, {}, async ({ page }) => {
    const before = await box(page, '#vprow');
    await page.evaluate(() => document.getElementById('appFooter').classList.add('visible'));
    const after = await box(page, '#vprow');
    const footer = await box(page, '#appFooter');
    assert.equal(footer.height, 24);
    assert.equal(after.height, before.height - 24);
    assert.equal(footer.y, after.bottom);
  });
});

for (const width of [1000, 1920]) {
  test(`the sidebar keeps 272 px at a ${width} px wide window`, async () => {
    await withPage(env, { viewport: { width, height: 900 } }, async ({ page }) => {
      const sb = await box(page, '#sidebar');
      const vp = await box(page, '#vp');
      assert.equal(sb.width, 272);
      assert.equal(sb.right, width);
      assert.equal(vp.width, width - 272);
    });
  });
}

test('sidebar sections stand in their order with their headings', async () => {
  await withPage(env, {}, async ({ page }) => {
    const titles = await page.$$eval('#sidebar > .sec > .stitle', (els) =>
      els.map((el) => [el.parentElement.id, el.firstChild.textContent.trim()]));
    assert.deepEqual(titles, [
      ['loadSec', 'Load Data'],
      ['stackManagerSec', 'Oven Stacks'],
      ['layerSec', 'Layer Visibility'],
      ['statSec', 'Statistics — Full Stack'],
      ['analysisSec', '⚡ Smart Analysis'],
      ['fleetAnalysisSec', '📊 Fleet Analysis'],
    ]);
    assert.equal(await page.locator('#loadSec .stitle-accent').textContent(), 'active stack');
    // hidden until their owners show them
    for (const id of ['statSec', 'analysisSec', 'fleetAnalysisSec']) {
      assert.equal(await page.locator('#' + id).isVisible(), false, id);
    }
  });
});

test('every element the other panels rely on exists, in document order', async () => {
  await withPage(env, {}, async ({ page }) => {
    const order = ['tw-debug-panel', 'tw-debug-toggle', 'titleBar', 'eulaModal', 'vcSplash', 'hdr', 'kilnTabBar',
      'onboardBanner', 'wrap', 'vprow', 'vp', 'heatBackdrop', 'heatPanel', 'settingsBackdrop', 'settingsModal', 'sidebar',
      'appFooter', 'reportSaveModal', 'pdfPickerToast', 'reportSaveToast', 'bulkModal', 'vc-footer', 'licenseModal',
      'colPickerModal', 'newKilnModal', 'kilnWalkModal'];
    const found = await page.evaluate((ids) => {
      const all = [...document.querySelectorAll('[id]')].map((e) => e.id);
      return ids.map((id) => all.indexOf(id));
    }, order);
    assert.ok(found.every((i) => i >= 0), 'missing: ' + order.filter((_, k) => found[k] < 0));
    assert.deepEqual([...found].sort((a, b) => a - b), found, 'out of document order');

    const insideVp = ['c', 'info', 'legend', 'legBar', 'legMin', 'legMax', 'tip', 'loadingOverlay', 'loadingLabel',
      'btnIsolate3D', 'compassBox', 'compass', 'emptyState'];
    const vpIds = await page.$$eval('#vp [id]', (els) => els.map((e) => e.id));
    assert.deepEqual(vpIds.filter((id) => insideVp.includes(id)), insideVp);

    // The application script sits between the bulk loader and the maker footer,
    // so the late markup does not exist while it runs.
    const scriptPlace = await page.evaluate(() => {
      // the report fonts' data blocks are not scripts
      const scripts = [...document.body.querySelectorAll('script:not([type="application/octet-stream"])')];
      const app = scripts[scripts.length - 1];
      return [app.previousElementSibling.id, app.nextElementSibling.id, app.parentElement.id];
    });
    assert.deepEqual(scriptPlace, ['bulkModal', 'vc-footer', 'wrap']);
  });
});

test('stacking order of the overlapping layers', async () => {
  await withPage(env, {}, async ({ page }) => {
    const z = await page.evaluate(() => Object.fromEntries(
      ['emptyState', 'loadingOverlay', 'tip', 'titleBar', 'heatBackdrop', 'settingsBackdrop', 'heatPanel', 'settingsModal',
        'vcSplash', 'bulkModal', 'reportSaveModal', 'licenseModal', 'newKilnModal', 'colPickerModal', 'reportSaveToast',
        'pdfPickerToast', 'kilnWalkModal', 'eulaModal', 'tw-debug-panel', 'tw-debug-toggle']
        .map((id) => [id, getComputedStyle(document.getElementById(id)).zIndex])));
    assert.deepEqual(z, {
      emptyState: '10', loadingOverlay: '50', tip: '100', titleBar: '100', heatBackdrop: '190', settingsBackdrop: '190',
      heatPanel: '200', settingsModal: '200', vcSplash: '9999', bulkModal: '9999', reportSaveModal: '10000',
      licenseModal: '10000', newKilnModal: '10000', colPickerModal: '10001', reportSaveToast: '10001',
      pdfPickerToast: '10002', kilnWalkModal: '10100', eulaModal: '99999', 'tw-debug-panel': '99999',
      'tw-debug-toggle': '100000',
    });
  });
});

test('the final theme layer wins over the base rules and over inline styles', async () => {
  await withPage(env, {}, async ({ page }) => {
    const look = await page.evaluate(() => {
      const cs = (el) => getComputedStyle(el);
      const btn = document.getElementById('btnSaveProject');
      btn.style.color = 'rgb(1, 2, 3)';
      btn.style.fontSize = '20px';
      const mv = document.getElementById('mMin');
      mv.style.color = 'rgb(255, 0, 0)';
      const root = cs(document.documentElement);
      return {
        rootVars: ['--bg0', '--accent', '--accent2', '--radius', '--red'].map((v) => root.getPropertyValue(v).trim()),
        rootFont: root.fontSize,
        body: [cs(document.body).fontSize, cs(document.body).color, cs(document.body).fontFamily.split(',')[0]],
        ghost: [cs(btn).color, cs(btn).fontSize, cs(btn).borderRadius],
        mv: cs(mv).color,
        stitle: [cs(document.querySelector('.stitle')).color, cs(document.querySelector('.stitle')).textTransform],
        hdrLeft: [cs(document.getElementById('hdr')).borderLeftWidth, cs(document.getElementById('hdr')).borderLeftColor],
        sidebarBg: cs(document.getElementById('sidebar')).backgroundColor,
        number: cs(document.getElementById('minT')).fontFamily,
      };
    });
    assert.deepEqual(look.rootVars, ['#080604', '#eab308', '#f97316', '6px', '#f87171']);
    assert.equal(look.rootFont, '0px');
    assert.deepEqual(look.body, ['12px', 'rgb(248, 250, 252)', 'Inter']);
    assert.deepEqual(look.ghost, ['rgb(100, 116, 139)', '11px', '6px']);
    assert.equal(look.mv, 'rgb(241, 245, 249)');
    assert.deepEqual(look.stitle, ['rgb(217, 119, 6)', 'uppercase']);
    assert.deepEqual(look.hdrLeft, ['3px', 'rgb(234, 179, 8)']);
    assert.equal(look.sidebarBg, 'rgba(7, 13, 26, 0.94)');
    assert.match(look.number, /^"SF Mono"/);
  });
});

test('the embedded typeface is used without any request for it', async () => {
  await withPage(env, {}, async ({ page, externalRequests }) => {
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      return [400, 500, 600, 700, 800].map((w) => document.fonts.check(`${w} 12px Inter`));
    });
    assert.deepEqual(loaded, [true, true, true, true, true]);
    assert.deepEqual(externalRequests, []);
  });
});

test('at 1280 by 800 the page shows the theme (screenshot for review)', async () => {
  await withPage(env, {}, async ({ page }) => {
    const path = await screenshot(page, 'skeleton-1280x800');
    assert.ok(path.endsWith('.png'));
    const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundImage);
    assert.match(bg, /radial-gradient/);
  });
});
