// The first-run terms gate, the splash screen and the terms viewer, from an
// empty profile: what counts as an acceptance, what Accept and Decline do,
// and the timers between the gate, the splash and the setup wizard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, pauseClock, screenshot, settledLook } from './harness.mjs';

const env = useBrowser();

const KEY = 'tarnwell_eula_accepted_v3';
const FLAG = '/home/op/.local/share/com.vennacor.tarnwell/eula_v3.flag';

// A stand-in for the desktop host's file, path and window services. `flag` is
// the flag file's content (absent: the read is refused, as the real host
// does); `write` is "ok", "slow" (held until window.__releaseWrite()) or
// "refuse".
function fakeHost(opts) {
  const calls = (window.__hostCalls = []);
  let release = null;
  window.__releaseWrite = () => release && release();
  const win = {
    close: async () => { calls.push(['close']); },
    isMaximized: async () => true,
    minimize: async () => {},
    maximize: async () => {},
    unmaximize: async () => {},
  };
  window.__HOST__ = {
    path: {
      appLocalDataDir: async () => '/home/op/.local/share/com.vennacor.tarnwell',
      appDataDir: async () => '/home/op/.config/com.vennacor.tarnwell',
    },
    fs: {
      readTextFile: async (p) => {
        calls.push(['read', p]);
        if (opts.flag === undefined) throw 'forbidden path: ' + p;
        return opts.flag;
      },
      writeTextFile: (p, text) => {
        calls.push(['write', p, text]);
        if (opts.write === 'refuse') return Promise.reject('forbidden path: ' + p);
        return new Promise((ok) => {
          release = ok;
          if (opts.write !== 'slow') ok();
        });
      },
    },
    window: { getCurrentWindow: () => win },
  };
}
const withHost = (opts = {}) => ({ content: `(${fakeHost})(${JSON.stringify(opts)})` });
const withCookie = (cookie) => ({ content: `document.cookie = ${JSON.stringify(cookie + ';path=/')};` });

const display = (page, id) => page.evaluate((i) => getComputedStyle(document.getElementById(i)).display, id);

// Resolves once the gate's check is over: "gate" or "splash".
async function gateOutcome(page) {
  const h = await page.waitForFunction(() => {
    const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
    if (shown('eulaModal')) return 'gate';
    if (shown('vcSplash')) return 'splash';
    return false;
  }, null, { timeout: 15000 });
  return h.jsonValue();
}

function firstRunState(page) {
  return page.evaluate((key) => {
    const btn = document.getElementById('eulaAccept') || { textContent: null, disabled: null };
    const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
    return {
      accept: [btn.textContent, btn.disabled],
      gate: shown('eulaModal'),
      splash: shown('vcSplash'),
      fading: document.getElementById('vcSplash').classList.contains('fade-out'),
      wizard: shown('kilnWalkModal'),
      stored: localStorage.getItem(key),
      cookie: document.cookie,
    };
  }, KEY);
}

test('a first start: the gate over everything, "Saving..." until the host has written, the splash, the wizard 2.6 s after the save', async () => {
  await withPage(env, { fresh: true, clock: true, initScript: withHost({ write: 'slow' }) }, async ({ page, consoleErrors }) => {
    assert.equal(await gateOutcome(page), 'gate');
    const look = await page.evaluate(() => {
      const gate = document.getElementById('eulaModal');
      const cs = getComputedStyle(gate);
      const top = document.elementFromPoint(640, 400);
      return {
        frame: [cs.position, cs.zIndex, cs.flexDirection, cs.backgroundColor, gate.style.getPropertyPriority('display')],
        onTop: gate.contains(top),
        title: document.getElementById('eulaTitle').textContent,
        decline: document.getElementById('eulaDecline').textContent,
        note: document.querySelector('.eula-note').textContent,
        sections: [...document.querySelectorAll('#eulaBody .eula-h')].map((h) => h.textContent),
        // behind the gate, the page as a first start leaves it
        banner: document.getElementById('onboardBanner').classList.contains('show'),
        pulse: document.getElementById('btnSettings').classList.contains('settings-pulse'),
        tabs: [...document.querySelectorAll('#kilnTabBar .kiln-tab')].length,
        empty: document.getElementById('emptyStateHeading').textContent,
      };
    });
    assert.deepEqual(look.frame, ['fixed', '99999', 'column', 'rgba(0, 0, 0, 0.97)', 'important']);
    assert.equal(look.onTop, true);
    assert.equal(look.title, 'LICENSE AGREEMENT & TERMS OF SERVICE');
    assert.equal(look.decline, 'Decline & Exit');
    assert.equal(look.note, 'Scroll up to read the full agreement · Accepting saves your decision on this device');
    assert.equal(look.sections.length, 18);
    assert.equal(look.sections[0], '1. ACCEPTANCE OF TERMS');
    assert.ok(look.sections.every((h, i) => h.startsWith(`${i + 1}. `) && h === h.toUpperCase()), look.sections.join('|'));
    assert.deepEqual([look.banner, look.pulse, look.tabs, look.empty], [true, true, 1, 'No data loaded']);
    await screenshot(page, 'first-run-gate');

    let s = await firstRunState(page);
    assert.deepEqual([s.accept, s.wizard, s.stored], [['Accept & Continue', false], false, null]);

    await pauseClock(page);
    await page.click('#eulaAccept');
    s = await firstRunState(page);
    // the host has not answered yet: the gate waits for it
    assert.deepEqual([s.accept, s.gate, s.splash], [['Saving...', true], true, false]);

    await page.evaluate(() => window.__releaseWrite());
    await page.waitForFunction(() => document.getElementById('eulaModal').style.display === 'none');
    s = await firstRunState(page);
    assert.deepEqual([s.gate, s.splash, s.fading, s.wizard, s.stored], [false, true, false, false, '1']);
    assert.ok(s.cookie.split('; ').includes(`${KEY}=1`), s.cookie);
    assert.deepEqual(await page.evaluate(() => window.__hostCalls),
      [['read', FLAG], ['write', FLAG, '1']]);
    await screenshot(page, 'first-run-splash');

    await page.clock.fastForward(2400);
    s = await firstRunState(page);
    assert.deepEqual([s.splash, s.fading, s.wizard], [true, true, false]);
    await page.clock.fastForward(199);
    assert.equal((await firstRunState(page)).wizard, false);
    await page.clock.fastForward(1);
    s = await firstRunState(page);
    assert.deepEqual([s.wizard, s.splash], [true, true]);
    assert.equal(await page.locator('#kwStepLabel').textContent(), '1 / 4');
    await page.clock.fastForward(450);
    assert.equal((await firstRunState(page)).splash, false);
    assert.deepEqual(consoleErrors, []);
  });
});

test('the keyboard stays in the gate: Tab and Shift+Tab go round its three stops, and Enter acts only on the gate', async () => {
  await withPage(env, { fresh: true }, async ({ page }) => {
    assert.equal(await gateOutcome(page), 'gate');
    const choosers = [];
    page.on('filechooser', (c) => choosers.push(c));
    const focusedId = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
    const seen = [];
    for (let i = 0; i < 9; i++) {
      await page.keyboard.press('Tab');
      seen.push(await focusedId());
    }
    const round = ['eulaBody', 'eulaAccept', 'eulaDecline'];
    assert.deepEqual(seen, [...round, ...round, ...round]);
    const back = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('Shift+Tab');
      back.push(await focusedId());
    }
    assert.deepEqual(back, ['eulaAccept', 'eulaBody', 'eulaDecline', 'eulaAccept']);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('eulaModal').textContent.includes('Agreement Declined'));
    assert.equal(choosers.length, 0, 'no file chooser behind the gate');
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), KEY), null);
  });
});

// The gate's buttons keep their own type over the theme's button look, under
// the pointer as well.
const GATE_BUTTONS = [
  { id: 'eulaAccept', look: { fontSize: '11px', fontWeight: '700' } },
  { id: 'eulaDecline', look: { fontSize: '10px', fontWeight: '500' } },
];

test('the gate\'s buttons: "Accept & Continue" 11 px bold, "Decline & Exit" 10 px', async () => {
  await withPage(env, { fresh: true }, async ({ page }) => {
    assert.equal(await gateOutcome(page), 'gate');
    for (const b of GATE_BUTTONS) {
      const props = Object.keys(b.look);
      assert.deepEqual(await page.evaluate(settledLook, ['#' + b.id, props]), b.look, b.id);
      await page.hover('#' + b.id);
      assert.deepEqual(await page.evaluate(settledLook, ['#' + b.id, props]), b.look, `${b.id} under the pointer`);
    }
  });
});

test('the refused flag-file write is swallowed: no message, the splash follows, local storage carries the acceptance', async () => {
  await withPage(env, { fresh: true, initScript: withHost({ write: 'refuse' }) }, async ({ page, consoleErrors }) => {
    assert.equal(await gateOutcome(page), 'gate');
    await page.click('#eulaAccept');
    await page.waitForFunction(() => document.getElementById('eulaModal').style.display === 'none');
    const s = await firstRunState(page);
    assert.deepEqual([s.splash, s.stored], [true, '1']);
    assert.equal(await display(page, 'reportSaveToast'), 'none');
    assert.deepEqual(consoleErrors, []);
  });
});

const RECORDS = [
  { name: 'local storage "1"', storage: { [KEY]: '1', trnwl_kiln_walk_configured: '1' }, accepted: true },
  { name: 'local storage "1 " with a blank', storage: { [KEY]: '1 ' }, accepted: false },
  { name: 'local storage "true"', storage: { [KEY]: 'true' }, accepted: false },
  { name: 'an acceptance under an earlier key', storage: { tarnwell_eula_accepted_v2: '1' }, accepted: false },
  { name: 'the cookie alone', cookie: `${KEY}=1`, accepted: true },
  { name: 'a cookie "=10"', cookie: `${KEY}=10`, accepted: false },
  { name: 'a cookie whose name ends in the key', cookie: `old_${KEY}=1`, accepted: false },
  { name: 'a flag file " 1\\n", trimmed', host: { flag: ' 1\n' }, accepted: true },
  { name: 'a flag file "0"', host: { flag: '0' }, accepted: false },
];

for (const c of RECORDS) {
  test(`what counts as accepted: ${c.name} ${c.accepted ? 'shows the splash' : 'shows the gate'}`, async () => {
    const initScript = c.cookie ? withCookie(c.cookie) : c.host ? withHost(c.host) : undefined;
    await withPage(env, { fresh: true, localStorage: c.storage || {}, initScript }, async ({ page }) => {
      assert.equal(await gateOutcome(page), c.accepted ? 'splash' : 'gate');
      const s = await firstRunState(page);
      // only the local storage "1" is read by the wizard's own start, and
      // that case has the wizard done
      assert.equal(s.wizard, false);
      assert.equal(s.gate, !c.accepted);
    });
  });
}

test('a click on the splash at 1 s starts its fade at once; it is gone 650 ms later', async () => {
  await withPage(env, { fresh: true, clock: 'paused', localStorage: { [KEY]: '1', trnwl_kiln_walk_configured: '1' } }, async ({ page }) => {
    assert.equal(await gateOutcome(page), 'splash');
    await page.clock.fastForward(1000);
    assert.equal((await firstRunState(page)).fading, false);
    await page.click('#vcSplash');
    let s = await firstRunState(page);
    assert.deepEqual([s.splash, s.fading], [true, true]);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('vcSplash')).pointerEvents), 'none');
    await page.clock.fastForward(649);
    assert.equal((await firstRunState(page)).splash, true);
    await page.clock.fastForward(1);
    assert.equal((await firstRunState(page)).splash, false);
    // the 2.4 s timer still runs later and changes nothing
    await page.clock.fastForward(2000);
    assert.equal((await firstRunState(page)).splash, false);
  });
});

for (const withTheHost of [false, true]) {
  test(`Decline ${withTheHost ? 'with the host closes the window' : 'without the host leaves the declined notice'} and records nothing`, async () => {
    await withPage(env, { fresh: true, initScript: withTheHost ? withHost() : undefined }, async ({ page }) => {
      assert.equal(await gateOutcome(page), 'gate');
      await page.click('#eulaDecline');
      const notice = await page.evaluate(() => {
        const gate = document.getElementById('eulaModal');
        return {
          shown: getComputedStyle(gate).display,
          text: gate.innerText.replace(/\n+/g, '|'),
          buttons: gate.querySelectorAll('button').length,
        };
      });
      assert.deepEqual(notice, {
        shown: 'flex',
        text: 'X|Agreement Declined|You must accept the License Agreement|to use Tarnwell.|Please close this window.',
        buttons: 0,
      });
      if (withTheHost) {
        await page.waitForFunction(() => window.__hostCalls.some((c) => c[0] === 'close'));
      } else {
        await screenshot(page, 'first-run-declined');
      }
      const s = await firstRunState(page);
      assert.deepEqual([s.stored, s.cookie.includes(KEY), s.splash], [null, false, false]);
    });
  });
}

test('the terms viewer opens from the footer link, closes on its backdrop and on ✕ Close, not on a click inside', async () => {
  await withPage(env, {}, async ({ page }) => {
    assert.equal(await display(page, 'licenseModal'), 'none');
    await page.click('#footerLicense');
    assert.equal(await display(page, 'licenseModal'), 'flex');
    assert.equal(await page.evaluate(() => location.hash), '', 'the link navigated');
    const v = await page.evaluate(() => ({
      title: document.getElementById('licenseTitle').textContent,
      maker: document.querySelector('.license-maker').textContent,
      sections: document.querySelectorAll('#licenseModal h3').length,
      z: getComputedStyle(document.getElementById('licenseModal')).zIndex,
    }));
    assert.deepEqual(v, { title: 'SOFTWARE LICENSE AGREEMENT + TERMS OF SERVICE', maker: 'BY VENNACOR LLC', sections: 18, z: '10000' });
    await screenshot(page, 'terms-viewer');

    await page.click('.license-body');
    assert.equal(await display(page, 'licenseModal'), 'flex');
    await page.mouse.click(8, 400); // the backdrop beside the box
    assert.equal(await display(page, 'licenseModal'), 'none');

    await page.click('#footerLicense');
    await page.click('#licenseClose');
    assert.equal(await display(page, 'licenseModal'), 'none');
    // reading the terms records nothing
    assert.equal(await page.evaluate(() => document.getElementById('eulaModal').style.display), 'none');
  });
});
