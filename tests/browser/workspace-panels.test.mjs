// The workspace panels: toasts, status footer, stack list, empty-state card,
// kiln tabs, title bar and the link handler.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, screenshot, pauseClock } from './harness.mjs';

const env = useBrowser();

const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };

// A real mouse click at the element's centre, without the actionability waits
// that stall while the page's clock is paused.
async function press(page, selector, { dbl = false } = {}) {
  const b = await page.locator(selector).boundingBox();
  const at = [b.x + b.width / 2, b.y + b.height / 2];
  if (dbl) await page.mouse.dblclick(...at);
  else await page.mouse.click(...at);
}

const toast = (page) => page.evaluate(() => {
  const area = document.getElementById('reportSaveToast');
  return {
    display: area.style.display,
    opacity: area.style.opacity,
    title: document.getElementById('reportToastTitle').textContent,
    mark: document.getElementById('reportToastIcon').textContent,
    color: document.getElementById('reportToastTitle').style.color,
    msg: document.getElementById('reportToastPath').textContent,
  };
});

test('a toast shows, is replaced by the next one with a fresh 5 s, then fades out over 0.5 s', async () => {
  await withPage(env, { localStorage: SETTLED, clock: true }, async ({ page }) => {
    await pauseClock(page);
    assert.equal((await toast(page)).display, 'none');

    await page.evaluate(() => window.showAppToast('Saved <b>kiln</b>.trnwl'));
    assert.deepEqual(await toast(page), { display: 'flex', opacity: '1', title: 'Success', mark: '✓',
      color: 'rgb(74, 222, 128)', msg: 'Saved <b>kiln</b>.trnwl' });
    assert.equal(await page.locator('#reportToastPath b').count(), 0, 'the message is text, not markup');

    await page.clock.fastForward(4800);
    // The kind given as the text "error" is an error, never a success.
    await page.evaluate(() => window.showAppToast('Could not read file', 'error'));
    let t = await toast(page);
    assert.deepEqual([t.title, t.mark, t.color, t.msg], ['Error', '✗', 'rgb(248, 113, 113)', 'Could not read file']);
    await page.clock.fastForward(4999);
    assert.deepEqual([(await toast(page)).display, (await toast(page)).opacity], ['flex', '1'], 'the second toast gets its full 5 s');
    await page.clock.fastForward(1);
    assert.deepEqual([(await toast(page)).display, (await toast(page)).opacity], ['flex', '0'], 'fading');

    // A toast shown while the previous one fades stays, and waits a full 5 s again.
    await page.clock.fastForward(300);
    await page.evaluate(() => window.showAppToast('Cannot close the last kiln.', 'warn'));
    t = await toast(page);
    assert.deepEqual([t.display, t.opacity, t.title, t.mark, t.color], ['flex', '1', 'Warning', '⚠', 'rgb(245, 158, 11)']);
    await page.clock.fastForward(4999);
    assert.equal((await toast(page)).opacity, '1');
    await page.clock.fastForward(1);
    assert.deepEqual([(await toast(page)).display, (await toast(page)).opacity], ['flex', '0']);
    await page.clock.fastForward(499);
    assert.equal((await toast(page)).display, 'flex');
    await page.clock.fastForward(1);
    assert.equal((await toast(page)).display, 'none', 'hidden 500 ms after the fade began');
  });
});

// What the page shows of each stack's name, and whether any of it became markup.
const nameShown = (page) => page.evaluate(() => ({
  fields: [...document.querySelectorAll('#stackList [data-stack-name]')].map((f) => f.value),
  heading: document.getElementById('emptyStateHeading').textContent,
  para: document.getElementById('emptyStatePara').textContent,
  footer: document.getElementById('footerStackInfo').textContent,
  markup: document.querySelectorAll('#stackList img, #stackList i, #emptyState img, #emptyState i, #appFooter img, #appFooter i').length,
  pwned: window.__pwned === 1,
}));

test('stack list: rows from the model, activation, renaming with markup in the name, colours and notes', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    // Three stacks, only the second holding readings.
    await page.evaluate(() => {
      const [a, b, c] = [0, 1, 2].map((i) => window.makeStack(i));
      b.data = Array.from({ length: 60 }, (_, i) => 8 + (i % 10));
      window.stacks = [a, b, c];
      window.renderStackManagerSidebar();
    });
    const rows = page.locator('#stackList .st-row');
    assert.equal(await rows.count(), 3);
    assert.deepEqual(await page.locator('#stackList .st-count').allTextContents(), ['—', '60pts', '—']);
    assert.equal(await page.locator('#stackList .st-notes').first().getAttribute('placeholder'), 'Add notes for this kiln…');

    // Activating the third (empty) stack: the card names it and offers the skip button.
    await page.locator('#stackList .st-count').nth(2).click();
    const active = await page.evaluate(() => ({
      id: window.activeStackId,
      border: document.querySelectorAll('#stackList .st-row')[2].style.borderColor,
      heading: document.getElementById('emptyStateHeading').textContent,
      skip: !document.getElementById('emptySkipBtn').hidden,
      card: document.getElementById('emptyState').classList.contains('show'),
      analysis: document.getElementById('analysisSec').classList.contains('show'),
    }));
    assert.deepEqual(active, { id: 2, border: 'rgb(16, 185, 129)', heading: 'Stack 3 — No Data', skip: true, card: true, analysis: false });
    await page.click('#emptySkipBtn');
    assert.equal(await page.locator('#emptyState').isVisible(), false);
    await page.evaluate(() => window.updateEmptyState());
    assert.equal(await page.locator('#emptyState').isVisible(), true, 'the card returns with the next refresh');

    // Renaming with markup characters: the name is text everywhere it shows.
    const evil = '<img src=x onerror="window.__pwned=1"><i>North</i> & co';
    await page.evaluate(() => {
      window.__keys = [];
      document.addEventListener('keydown', (e) => window.__keys.push(e.key));
    });
    const field = page.locator('#stackList [data-stack-name="2"]');
    await field.click();
    await field.fill('   ' + evil + '  ');
    await field.press('Enter');
    assert.equal(await page.evaluate(() => window.stacks[2].name), evil, 'surrounding blanks trimmed');
    assert.deepEqual(await page.evaluate(() => window.__keys), [], 'no key reached the page');
    assert.equal(await page.evaluate(() => document.activeElement.hasAttribute('data-stack-name')), false, 'Enter ended the edit');
    await page.evaluate(() => { window.setActiveStack(2); window.updateStackInfo(); });
    const shown = await nameShown(page);
    assert.deepEqual(shown, {
      fields: ['Stack 1', 'Stack 2', evil],
      heading: evil + ' — No Data',
      para: 'Click below to load a CSV file for ' + evil + '.',
      footer: `3 stacks · Active: ${evil} · 10L × 8R × 6P = 480 pts (0 loaded)`,
      markup: 0,
      pwned: false,
    });
    assert.equal(await page.locator('#emptyStatePara .empty-em').textContent(), evil);

    // Blanks keep the old name; Escape puts it back.
    await field.fill('   ');
    await field.press('Enter');
    assert.deepEqual([await field.inputValue(), await page.evaluate(() => window.stacks[2].name)], [evil, evil]);
    await field.fill('Changed my mind');
    await field.press('Escape');
    assert.deepEqual([await field.inputValue(), await page.evaluate(() => window.stacks[2].name)], [evil, evil]);

    // Typing in a name field while another stack is activated keeps the field and its text.
    const first = page.locator('#stackList [data-stack-name="0"]');
    await first.click();
    assert.equal(await page.evaluate(() => window.activeStackId), 2, 'a click in a name field activates nothing');
    await first.pressSequentially('Stack 1 east');
    const kept = await page.evaluate(() => {
      const before = document.activeElement;
      window.setActiveStack(1);
      const rows = document.querySelectorAll('#stackList .st-row');
      return {
        same: document.activeElement === before,
        value: before.value,
        active: [...rows].map((r) => r.style.background),
        name: window.stacks[0].name,
      };
    });
    assert.deepEqual(kept, {
      same: true, value: 'Stack 1Stack 1 east', name: 'Stack 1',
      active: ['rgb(20, 20, 20)', 'rgb(26, 14, 6)', 'rgb(20, 20, 20)'],
    });
    await first.press('Escape');

    // The colour dot: a listed colour comes back after eight clicks; any other goes to the first.
    const dot = page.locator('#stackList .st-dot').nth(1);
    const seen = [];
    for (let i = 0; i < 8; i++) {
      await dot.click();
      seen.push(await page.evaluate(() => window.stacks[1].color));
    }
    assert.deepEqual(seen, ['#10b981', '#a855f7', '#f59e0b', '#ec4899', '#f97316', '#84cc16', '#C84A0A', '#3b82f6']);
    assert.equal(await page.evaluate(() => window.activeStackId), 1, 'a dot click activates nothing');
    await page.evaluate(() => { window.stacks[0].color = '#c84a0a'; window.renderStackManagerSidebar(); });
    await page.locator('#stackList .st-dot').first().click();
    assert.equal(await page.evaluate(() => window.stacks[0].color), '#C84A0A');
    assert.equal(await page.evaluate(() => document.querySelector('#stackList .st-dot').style.backgroundColor), 'rgb(200, 74, 10)');

    // Notes are stored as they are typed; their keys reach neither the row nor the page.
    const notes = page.locator('#stackList .st-notes').nth(2);
    await notes.click();
    await notes.pressSequentially('wet <corner>');
    assert.equal(await page.evaluate(() => window.stacks[2].notes), 'wet <corner>');
    assert.equal(await page.evaluate(() => window.activeStackId), 1);
    assert.deepEqual(await page.evaluate(() => window.__keys), []);
    await screenshot(page, 'stack-list');
  });
});

test('status footer, analysis sections, fleet section and empty-state card follow the readings', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    const state = () => page.evaluate(() => ({
      footer: document.getElementById('appFooter').classList.contains('visible'),
      line: document.getElementById('footerStackInfo').textContent,
      total: document.getElementById('totalPts').textContent,
      smart: document.getElementById('analysisSec').classList.contains('show'),
      fleet: getComputedStyle(document.getElementById('fleetAnalysisSec')).display !== 'none',
      card: document.getElementById('emptyState').classList.contains('show'),
    }));
    assert.deepEqual(await state(), {
      footer: false, line: '1 stack · Active: Stack 1 · 10L × 8R × 6P = 480 pts (0 loaded)',
      total: 'Total: 480 readings (10L × 8R × 6P)', smart: false, fleet: false, card: true,
    });
    assert.equal(await page.locator('#appFooter').isVisible(), false);

    await page.evaluate(() => {
      window.S().data = Array(500).fill(12);
      window.setActiveStack(0);
      window.updateStackInfo();
    });
    assert.deepEqual(await state(), {
      footer: true, line: '1 stack · Active: Stack 1 · 10L × 8R × 6P = 480 pts (480 loaded)',
      total: 'Total: 480 readings (10L × 8R × 6P)', smart: true, fleet: false, card: false,
    });
    assert.equal(await page.locator('#appFooter').isVisible(), true);

    // A second loaded stack shows the fleet section; activating an empty third keeps it.
    await page.evaluate(() => {
      const [b, c] = [1, 2].map((i) => window.makeStack(i));
      b.data = [10, 11];
      Object.assign(c, { nLayers: 4, nRows: 3, nPos: 2, barGap: 1.25 });
      window.stacks = [window.S(), b, c];
      window.setActiveStack(2);
      window.updateStackInfo();
    });
    const s = await state();
    assert.deepEqual([s.footer, s.smart, s.fleet, s.card], [true, false, true, true]);
    assert.equal(s.total, 'Total: 24 readings (4L × 3R × 2P)');
    // The layout controls show the active stack.
    assert.deepEqual(await page.evaluate(() => ['sLay', 'nLayManual', 'sRow', 'nRowManual', 'sPos', 'nPosManual', 'sGap']
      .map((id) => document.getElementById(id).value).concat(document.getElementById('vGap').textContent)),
    ['4', '4', '3', '3', '2', '2', '1.25', '1.25']);

    // Nothing loaded anywhere: the footer goes again.
    await page.evaluate(() => { for (const st of window.stacks) st.data = []; window.updateStackInfo(); window.updateEmptyState(); });
    assert.equal(await page.locator('#appFooter').isVisible(), false);

    // The card's file input loads into the active stack and is cleared after
    // every pick, so the same file picked again loads again.
    const file = { name: 'stack.csv', mimeType: 'text/csv', buffer: Buffer.from('12.5\n13\n') };
    for (let i = 0; i < 2; i++) {
      await page.evaluate(() => { for (const st of window.stacks) st.data = []; window.setActiveStack(2); });
      assert.equal(await page.locator('#emptyState').isVisible(), true);
      await page.setInputFiles('#emptyFileIn', file);
      await page.waitForFunction(() => window.stacks[2].data.length === 2);
      assert.equal(await page.evaluate(() => document.getElementById('emptyFileIn').value), '');
      await page.waitForFunction(() => !document.getElementById('emptyState').classList.contains('show'));
    }
  });
});

const tabs = (page) => page.evaluate(() => ({
  names: [...document.querySelectorAll('#kilnTabBar .kiln-tab .kiln-tab-name')].map((t) => t.textContent),
  active: [...document.querySelectorAll('#kilnTabBar .kiln-tab')].map((t) => t.classList.contains('active')),
  closes: document.querySelectorAll('#kilnTabBar .tab-close').length,
  add: document.querySelectorAll('#kilnTabBar .kiln-tab-strip > .kiln-tab-add').length,
  facility: [...document.querySelectorAll('#kilnTabBar > button')].map((b) => [b.textContent, b.title]),
  markup: document.querySelectorAll('#kilnTabBar b, #kilnTabBar img').length,
}));

test('kiln tabs: one tab "Kiln 1" at start, renaming as text, close marks and the facility button with two kilns', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    assert.deepEqual(await tabs(page), { names: ['Kiln 1'], active: [true], closes: 0, add: 1, facility: [], markup: 0 });
    assert.equal(await page.locator('.kiln-tab').getAttribute('title'), 'Double-click to rename');
    assert.equal(await page.locator('.kiln-tab-add').getAttribute('title'), 'Add new kiln');

    await page.dblclick('.kiln-tab');
    const field = page.locator('#kilnTabBar .kiln-tab-rename');
    assert.equal(await field.inputValue(), 'Kiln 1');
    assert.equal(await page.evaluate(() => {
      const f = document.activeElement;
      return f.classList.contains('kiln-tab-rename') && f.selectionStart === 0 && f.selectionEnd === f.value.length;
    }), true, 'focused with all its text selected');
    await field.fill('  <b>Dry</b> kiln  ');
    await field.press('Enter');
    assert.deepEqual((await tabs(page)).names, ['<b>Dry</b> kiln']);
    assert.equal(await page.evaluate(() => window.kilns[0].name), '<b>Dry</b> kiln');

    await page.dblclick('.kiln-tab');
    await page.locator('#kilnTabBar .kiln-tab-rename').fill('   ');
    await page.click('#hdr');
    assert.deepEqual((await tabs(page)).names, ['<b>Dry</b> kiln'], 'blanks keep the old name');
    await page.dblclick('.kiln-tab');
    await page.locator('#kilnTabBar .kiln-tab-rename').fill('Other');
    await page.locator('#kilnTabBar .kiln-tab-rename').press('Escape');
    assert.deepEqual((await tabs(page)).names, ['<b>Dry</b> kiln'], 'Escape keeps the old name');

    await page.evaluate(() => {
      const second = window.snapshotCurrentKiln();
      second.name = 'Kiln 2';
      window.kilns.push(second);
      window.renderKilnTabs();
    });
    assert.deepEqual(await tabs(page), {
      names: ['<b>Dry</b> kiln', 'Kiln 2'], active: [true, false], closes: 2, add: 1,
      facility: [['📋 Facility Analysis', 'Export combined PDF analysis across all kiln tabs']], markup: 0,
    });
    assert.equal(await page.locator('.tab-close').first().getAttribute('title'), 'Close kiln');
  });
});

// A stand-in for the host's window and default-application services.
function fakeHost() {
  window.__hostCalls = [];
  let maximised = true;
  const log = (what) => window.__hostCalls.push(what);
  const win = {
    minimize: async () => log('minimize'),
    maximize: async () => { log('maximize'); maximised = true; },
    unmaximize: async () => { log('unmaximize'); maximised = false; },
    close: async () => log('close'),
    isMaximized: async () => maximised,
  };
  window.__HOST__ = {
    window: { getCurrentWindow: () => win },
    opener: {
      openUrl: async (url) => {
        log('open ' + url);
        if (url.includes('unreachable')) throw new Error('refused by the host');
      },
    },
  };
}

const maxGlyph = (page) => page.locator('#tbMax rect').count();

// Whether the page's own handling prevented the click; the test then prevents
// it itself, so no window opens.
const linkClick = (page, selector) => page.evaluate((sel) => new Promise((done) => {
  document.addEventListener('click', (e) => { done(e.defaultPrevented); e.preventDefault(); }, { once: true });
  document.querySelector(sel).click();
}), selector);

test('with the host: the title bar drives the window and web links open in the default browser', async () => {
  await withPage(env, { localStorage: SETTLED, initScript: fakeHost }, async ({ page }) => {
    assert.equal(await page.locator('#titleBar').getAttribute('data-host-drag-region'), '');
    await page.waitForFunction(() => document.querySelectorAll('#tbMax rect').length === 2);
    await page.click('#tbMin');
    await page.click('#tbMax');
    await page.waitForFunction(() => document.querySelectorAll('#tbMax rect').length === 1);
    await page.click('#tbMax');
    await page.waitForFunction(() => document.querySelectorAll('#tbMax rect').length === 2);
    await page.click('#tbClose');
    await page.waitForFunction(() => window.__hostCalls.length === 4);
    assert.deepEqual(await page.evaluate(() => window.__hostCalls), ['minimize', 'unmaximize', 'maximize', 'close']);

    const url = page.url();
    assert.equal(await linkClick(page, '.vc-footer-right a[href^="http"]'), true);
    // the terms link is not a web link: it opens the terms viewer and asks the host for nothing
    const callsBefore = await page.evaluate(() => window.__hostCalls.length);
    await linkClick(page, '#footerLicense');
    assert.equal(await page.evaluate(() => document.getElementById('licenseModal').style.display), 'flex');
    assert.equal(await page.evaluate(() => window.__hostCalls.length), callsBefore);
    await page.evaluate(() => { document.getElementById('licenseModal').style.display = 'none'; });
    await page.evaluate(() => {
      const a = document.createElement('a');
      a.href = 'https://unreachable.example/';
      a.id = 'badLink';
      a.textContent = 'x';
      document.body.append(a);
    });
    const failure = page.waitForEvent('console', (m) => m.type() === 'error');
    assert.equal(await linkClick(page, '#badLink'), true);
    const logged = (await failure).text();
    assert.ok(logged.includes('https://unreachable.example/') && logged.includes('refused by the host'), logged);
    assert.deepEqual((await page.evaluate(() => window.__hostCalls)).slice(4),
      ['open https://vennacor.com', 'open https://unreachable.example/']);
    assert.equal(page.url(), url, 'the page stays');
  });
});

test('without the host: the title bar is inert and links keep the web view\'s own behaviour', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    for (const id of ['#tbMin', '#tbMax', '#tbClose']) await page.click(id);
    assert.equal(await maxGlyph(page), 1);
    assert.equal(await linkClick(page, '.vc-footer-right a[href^="http"]'), false);
  });
});
