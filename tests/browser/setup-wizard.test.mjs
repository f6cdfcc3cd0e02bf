// The Zeva Zizo Ridov wizard and the settings onboarding banner: when the
// wizard starts, what its answers do to the reading order, and how the banner
// is dealt with for this run or for good.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, pauseClock, screenshot, settledLook } from './harness.mjs';

const env = useBrowser();

const EULA = 'tarnwell_eula_accepted_v3';
const DONE = 'trnwl_kiln_walk_configured';
const SEEN = 'tarnwell_settings_seen_v3';
const MAPPING = 'tarnwell_mapping_v1';
// Terms accepted and the banner dealt with, the wizard never finished.
const WIZARD_DUE = { [EULA]: '1', [SEEN]: '1' };

const wizardShown = (page) => page.evaluate(() => document.getElementById('kilnWalkModal').style.display === 'flex');
const untilWizard = (page) => page.waitForFunction(() => document.getElementById('kilnWalkModal').style.display === 'flex');

function card(page, title) {
  return page.locator('.kw-card', { has: page.locator('.kw-card-title', { hasText: new RegExp(`^${title}$`) }) });
}

function stepState(page) {
  return page.evaluate(() => ({
    question: document.getElementById('kwQuestion').textContent,
    subtitle: document.getElementById('kwSubtitle').textContent,
    label: document.getElementById('kwStepLabel').textContent,
    dots: [...document.querySelectorAll('#kilnWalkModal .kw-dot')].map((d) =>
      d.classList.contains('kw-dot-active') ? 'active' : d.classList.contains('kw-dot-done') ? 'done' : '-'),
    cards: [...document.querySelectorAll('#kwOptions .kw-card')].map((c) =>
      (c.classList.contains('kw-selected') ? '*' : '') + c.querySelector('.kw-card-title').textContent),
    back: getComputedStyle(document.getElementById('kwBack')).visibility,
    next: [document.getElementById('kwNext').textContent, document.getElementById('kwNext').disabled],
  }));
}

function mappingCardsOn(page) {
  return page.$$eval('.map-card.on', (els) => els.map((e) => e.id).sort());
}

const toastText = (page) => page.evaluate(() => document.getElementById('reportSaveToast').style.display !== 'none'
  && document.getElementById('reportToastPath').textContent);

test('accepted terms and no finished wizard: it opens at load above the splash; four answers set, store and mark the reading order, and the next start keeps them', async () => {
  await withPage(env, { fresh: true, localStorage: WIZARD_DUE }, async ({ page }) => {
    await untilWizard(page);
    const z = await page.evaluate(() => [getComputedStyle(document.getElementById('kilnWalkModal')).zIndex,
      getComputedStyle(document.getElementById('vcSplash')).zIndex]);
    assert.deepEqual(z, ['10100', '9999']);
    assert.deepEqual(await stepState(page), {
      question: 'Which layer did you measure first?',
      subtitle: 'STEP 1 OF 4 · LAYER ORDER',
      label: '1 / 4',
      dots: ['active', '-', '-', '-'],
      cards: ['Top of the stack', 'Bottom of the stack'],
      back: 'hidden',
      next: ['Next →', true],
    });
    await card(page, 'Bottom of the stack').click();
    assert.deepEqual((await stepState(page)).next, ['Next →', false]);
    await page.click('#kwNext');
    await card(page, 'Back of the stack').click();
    await page.click('#kwNext');
    await page.locator('#kwOptions .kw-card').first().click();
    await page.click('#kwNext');
    let s = await stepState(page);
    assert.deepEqual([s.question, s.label, s.dots, s.back, s.next],
      ['Which end did you start on?', '4 / 4', ['done', 'done', 'done', 'active'], 'visible', ['Done ✓', true]]);
    await card(page, 'Right end of the stack').click();
    await screenshot(page, 'setup-wizard-last-step');
    await page.click('#kwNext');

    assert.equal(await wizardShown(page), false);
    assert.equal(await toastText(page), 'Zeva Zizo Ridov complete — now load your first CSV.');
    const stored = await page.evaluate((keys) => keys.map((k) => localStorage.getItem(k)), [MAPPING, DONE]);
    assert.deepEqual(stored, ['{"mapLayerDir":"bottomup","mapRowDir":"backfront","mapReadOrder":"rowmajor","mapPosDir":"rightleft"}', '1']);
    const marked = ['cardLayerBottomup', 'cardOrderRow', 'cardPosRight', 'cardRowBack'];
    assert.deepEqual(await mappingCardsOn(page), marked);
    assert.equal(await page.locator('#mappingPreview').textContent(), 'L1 = bottom bar  ·  R1 = back  ·  row-by-row  ·  A on right');

    await page.reload({ waitUntil: 'load' });
    assert.equal(await wizardShown(page), false);
    assert.deepEqual(await mappingCardsOn(page), marked);
    assert.equal(await page.evaluate(() => [window.mapLayerDir, window.mapPosDir].join()), 'bottomup,rightleft');
  });
});

test('Back keeps the earlier answers: the card answered before is selected and Next is enabled at once', async () => {
  await withPage(env, { fresh: true, localStorage: WIZARD_DUE }, async ({ page }) => {
    await untilWizard(page);
    await card(page, 'Top of the stack').click();
    await page.click('#kwNext');
    await card(page, 'Back of the stack').click();
    await page.click('#kwNext');
    assert.deepEqual((await stepState(page)).next, ['Next →', true], 'step 3 is unanswered');
    await page.click('#kwBack');
    let s = await stepState(page);
    assert.deepEqual([s.label, s.cards, s.next, s.dots],
      ['2 / 4', ['Front of the stack', '*Back of the stack'], ['Next →', false], ['done', 'active', '-', '-']]);
    await page.click('#kwBack');
    // the button's 0.2 s transition holds "visible" until it ends
    await page.waitForFunction(() => getComputedStyle(document.getElementById('kwBack')).visibility === 'hidden');
    s = await stepState(page);
    assert.deepEqual([s.label, s.cards], ['1 / 4', ['*Top of the stack', 'Bottom of the stack']]);
  });
});

// The step button's own look, read as shown: steps 2 to 4 are reached by a
// click on it, so the pointer is over it there and the look holds on hover.
const AMBER = { backgroundColor: 'rgba(234, 179, 8, 0.12)', borderColor: 'rgba(234, 179, 8, 0.4)', color: 'rgb(234, 179, 8)' };
const GREEN = { backgroundColor: 'rgba(74, 222, 128, 0.15)', borderColor: 'rgba(74, 222, 128, 0.4)', color: 'rgb(74, 222, 128)' };
const NEXT_LOOKS = [
  { step: 1, card: 'Top of the stack', text: 'Next →', look: AMBER },
  { step: 2, card: 'Front of the stack', text: 'Next →', look: AMBER },
  { step: 3, card: 'Finished one layer completely, then moved to the next', text: 'Next →', look: AMBER },
  { step: 4, card: 'Left end of the stack', text: 'Done ✓', look: GREEN },
];

test('"Next →" is amber on steps 1 to 3 and "Done ✓" green on the last, disabled or not, under the pointer or not', async () => {
  await withPage(env, { fresh: true, localStorage: WIZARD_DUE }, async ({ page }) => {
    await untilWizard(page);
    const props = Object.keys(AMBER);
    for (const c of NEXT_LOOKS) {
      assert.equal((await stepState(page)).label, `${c.step} / 4`);
      assert.deepEqual(await page.evaluate(settledLook, ['#kwNext', props, c.text]), c.look, `step ${c.step}, unanswered`);
      await card(page, c.card).click();
      await page.hover('#kwNext');
      assert.deepEqual(await page.evaluate(settledLook, ['#kwNext', props, c.text]), c.look, `step ${c.step}, under the pointer`);
      if (c.step === 4) await screenshot(page, 'setup-wizard-done-look');
      if (c.step < 4) await page.click('#kwNext');
    }
  });
});

test('step 3\'s second card says what "colmajor" does: every row at one position, then the next position', async () => {
  await withPage(env, { fresh: true, localStorage: WIZARD_DUE }, async ({ page }) => {
    await untilWizard(page);
    for (const t of ['Top of the stack', 'Front of the stack']) {
      await card(page, t).click();
      await page.click('#kwNext');
    }
    const cards = await page.$$eval('#kwOptions .kw-card', (els) => els.map((c) => [
      c.dataset.val, c.querySelector('.kw-card-icon').textContent, c.querySelector('.kw-card-title').textContent,
      c.querySelector('.kw-card-desc').textContent]));
    assert.deepEqual(cards[1].slice(0, 3), ['colmajor', '↕️', 'Took every row at one position, then moved to the next position']);
    assert.match(cards[1][3], /all rows at one position before shifting sideways to the next position/);
    assert.doesNotMatch(cards[1].join(' '), /each layer at the same position|through all layers/);
    assert.deepEqual(cards[0].slice(0, 3), ['rowmajor', '➡️', 'Finished one layer completely, then moved to the next']);
  });
});

test('re-running from the settings window starts at step 1 with nothing selected, whatever the settings are and whatever the last run answered', async () => {
  const stored = '{"mapLayerDir":"bottomup","mapRowDir":"backfront","mapReadOrder":"colmajor","mapPosDir":"rightleft"}';
  await withPage(env, { localStorage: { [MAPPING]: stored } }, async ({ page }) => {
    assert.equal(await wizardShown(page), false);
    await page.click('#btnSettings');
    await page.click('#btnRerunWizard');
    assert.equal(await wizardShown(page), true);
    let s = await stepState(page);
    assert.deepEqual([s.label, s.cards, s.next], ['1 / 4', ['Top of the stack', 'Bottom of the stack'], ['Next →', true]]);

    // a run left on step 3 with two answers given
    await card(page, 'Bottom of the stack').click();
    await page.click('#kwNext');
    await card(page, 'Back of the stack').click();
    await page.click('#kwNext');
    assert.equal((await stepState(page)).label, '3 / 4');
    await page.click('#kwSkip');
    assert.equal(await wizardShown(page), false);

    await page.click('#btnRerunWizard');
    assert.equal(await wizardShown(page), true);
    s = await stepState(page);
    assert.deepEqual([s.label, s.cards, s.next], ['1 / 4', ['Top of the stack', 'Bottom of the stack'], ['Next →', true]]);
    await card(page, 'Top of the stack').click();
    await page.click('#kwNext');
    s = await stepState(page);
    assert.deepEqual([s.label, s.cards, s.next], ['2 / 4', ['Front of the stack', 'Back of the stack'], ['Next →', true]]);
  });
});

test('Skip stores the finished key and leaves the reading order; the drop zone lights up 150 ms later for 4 s', async () => {
  const stored = '{"mapLayerDir":"bottomup","mapRowDir":"frontback","mapReadOrder":"layermajor","mapPosDir":"leftright"}';
  await withPage(env, { fresh: true, clock: true, localStorage: { ...WIZARD_DUE, [MAPPING]: stored } }, async ({ page }) => {
    await untilWizard(page);
    await page.evaluate(() => { document.getElementById('sidebar').scrollTop = 200; });
    await pauseClock(page);
    await page.click('#kwSkip');
    assert.equal(await wizardShown(page), false);
    assert.equal(await toastText(page), 'Using default reading order — now load your first CSV.');
    const after = await page.evaluate((keys) => [...keys.map((k) => localStorage.getItem(k)), window.mapReadOrder], [MAPPING, DONE]);
    assert.deepEqual(after, [stored, '1', 'layermajor']);

    const hint = () => page.evaluate(() => {
      const s = document.getElementById('dz').style;
      return [s.getPropertyValue('border-color'), s.getPropertyValue('box-shadow'), document.getElementById('sidebar').scrollTop];
    });
    await page.clock.fastForward(149);
    assert.deepEqual(await hint(), ['', '', 0]);
    await page.clock.fastForward(1);
    const lit = await hint();
    assert.equal(lit[0], 'rgb(234, 179, 8)');
    assert.match(lit[1], /rgb\(234, 179, 8\) 0px 0px 0px 2px, rgba\(234, 179, 8, 0\.35\) 0px 0px 18px/);
    await page.clock.fastForward(3999);
    assert.equal((await hint())[0], 'rgb(234, 179, 8)');
    await page.clock.fastForward(1);
    assert.deepEqual(await hint(), ['', '', 0]);
  });
});

test('Done with readings loaded rebuilds the scene in the new reading order', async () => {
  const text = Array.from({ length: 480 }, (_, i) => String(i)).join('\n') + '\n';
  await withPage(env, {}, async ({ page }) => {
    await page.setInputFiles('#csvFile', { name: 'walk.csv', mimeType: 'text/csv', buffer: Buffer.from(text) });
    const frontTopA = () => page.evaluate(() => {
      const m = (window._instanceMeta || []).find((e) => e && e.layerIdx === 0 && e.row === 1 && e.pos === 'A');
      return m ? m.v : null;
    });
    await page.waitForFunction(() => window._instanceMeta && window._instanceMeta.length === 480, null, { timeout: 20000 });
    assert.equal(await frontTopA(), 0);
    await page.click('#btnSettings');
    await page.click('#btnRerunWizard');
    for (const t of ['Bottom of the stack', 'Back of the stack', 'Finished one layer completely, then moved to the next', 'Left end of the stack']) {
      await card(page, t).click();
      await page.click('#kwNext');
    }
    // the top bar's front row, position A, is now the last bar's back row: 9 × 48 + 7 × 6
    await page.waitForFunction(() => {
      const m = window._instanceMeta.find((e) => e && e.layerIdx === 0 && e.row === 1 && e.pos === 'A');
      return m && m.v === 474;
    }, null, { timeout: 10000 });
  });
});

// ---- onboarding banner ------------------------------------------------------

function bannerState(page) {
  return page.evaluate((key) => ({
    shown: document.getElementById('onboardBanner').classList.contains('show'),
    pulse: document.getElementById('btnSettings').classList.contains('settings-pulse'),
    seen: localStorage.getItem(key),
    settings: document.getElementById('settingsModal').classList.contains('open'),
  }), SEEN);
}

test('the banner at a first start: its text, the pulsing Settings button, and the viewport row under it', async () => {
  await withPage(env, { fresh: true, splash: false, localStorage: { [EULA]: '1', [DONE]: '1' } }, async ({ page }) => {
    assert.deepEqual(await bannerState(page), { shown: true, pulse: true, seen: null, settings: false });
    // the pulse's own colours, over the header button's look
    assert.deepEqual(await page.evaluate(settledLook, ['#btnSettings', ['color', 'borderTopColor']]),
      { color: 'rgb(249, 115, 22)', borderTopColor: 'rgba(234, 179, 8, 0.45)' });
    const b = await page.evaluate(() => {
      const r = (id) => document.getElementById(id).getBoundingClientRect();
      return { text: document.getElementById('onboardBanner').innerText.replace(/\s+/g, ' ').trim(),
        bannerTop: r('onboardBanner').top, vprowTop: r('vprow').top, bannerBottom: r('onboardBanner').bottom };
    });
    assert.equal(b.text, '👋 First time? Head to ⚙ Settings to configure your rig — reading direction, stack layout, colours and more. Remind me later Got it ✓');
    assert.equal(b.bannerTop, 118);
    assert.equal(b.vprowTop, b.bannerBottom);
    await screenshot(page, 'onboarding-banner');
  });
});

const BANNER_ENDS = [
  { how: '"Got it ✓"', act: (page) => page.click('#onboardDismiss'), seen: '1', settings: false, next: false },
  { how: '"Remind me later"', act: (page) => page.click('#onboardRemind'), seen: null, settings: false, next: true },
  { how: 'the header\'s Settings button', act: (page) => page.click('#btnSettings'), seen: '1', settings: true, next: false },
  { how: 'any call of openSettings', act: (page) => page.evaluate(() => window.openSettings()), seen: '1', settings: true, next: false },
];

for (const c of BANNER_ENDS) {
  test(`the banner ends by ${c.how}: ${c.next ? 'for this run only' : 'for good'}`, async () => {
    await withPage(env, { fresh: true, splash: false, localStorage: { [EULA]: '1', [DONE]: '1' } }, async ({ page }) => {
      await c.act(page);
      assert.deepEqual(await bannerState(page), { shown: false, pulse: false, seen: c.seen, settings: c.settings });
      await page.reload({ waitUntil: 'load' });
      const again = await bannerState(page);
      assert.deepEqual([again.shown, again.pulse], [c.next, c.next]);
    });
  });
}

test('an empty stored value does not count as dealt with; a dealt-with banner leaves the Settings button alone', async () => {
  await withPage(env, { localStorage: { [SEEN]: '' } }, async ({ page }) => {
    assert.equal((await bannerState(page)).shown, true);
  });
  await withPage(env, {}, async ({ page }) => {
    assert.deepEqual(await bannerState(page), { shown: false, pulse: false, seen: '1', settings: false });
    await page.click('#btnSettings');
    assert.equal((await bannerState(page)).settings, true);
  });
});
