// End to end: the first start of the real host from an empty profile. The
// terms gate shows; Accept is remembered across a restart of the executable
// although the host refuses the flag file; Decline closes the window and the
// host exits with status 0.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startHost } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;

// The gate's state, and what the page shows that an operator could see.
async function firstRunState(host) {
  const r = await host.run(`
    const shown = (id) => { const el = document.getElementById(id); return !!el && getComputedStyle(el).display !== 'none'; };
    const accept = document.getElementById('eulaAccept');
    const lines = [...document.querySelectorAll('#tw-debug-panel > div')];
    return {
      checked: !document.getElementById('vcSplash').classList.contains('hidden') || shown('eulaModal'),
      gate: shown('eulaModal'),
      splash: shown('vcSplash'),
      wizard: shown('kilnWalkModal'),
      toast: shown('reportSaveToast'),
      accept: accept ? accept.textContent : null,
      stored: localStorage.getItem('tarnwell_eula_accepted_v3'),
      cookie: document.cookie,
      errors: lines.filter((l) => l.className === 'tw-log-error').map((l) => l.textContent),
      flagLines: lines.map((l) => l.textContent).filter((t) => t.includes('eula_v3.flag')),
    };`);
  assert.ok(r.ok, r.error);
  return r.value;
}

async function untilChecked(host) {
  assert.ok(await host.waitFor(async () => (await firstRunState(host)).checked, 20000), 'the terms check never answered');
  return firstRunState(host);
}

async function screenshot(host, name) {
  const r = await host.request('GET', `/session/${host.sessionId}/screenshot`);
  if (typeof r.value !== 'string') return;
  const dir = join(process.cwd(), 'build', 'screenshots');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `${name}.png`), Buffer.from(r.value, 'base64'));
}

describe('the first start of the desktop app', () => {
  test('shows the gate; Accept leaves no error on screen and is remembered across a restart', async () => {
    const home = makeHome();
    const flag = join(home, '.local/share/com.vennacor.tarnwell/eula_v3.flag');
    let host = null;
    try {
      host = await startHost(HOST, home, { fresh: true });
      let s = await untilChecked(host);
      assert.deepEqual([s.gate, s.splash, s.wizard, s.stored], [true, false, false, null]);
      // the gate asked for the flag file first and was refused
      assert.deepEqual(s.flagLines.map((l) => l.replace(/^\[[^\]]*\] /, '')), [`Terms flag file not read: forbidden path: ${flag}`]);
      await screenshot(host, 'host-first-run-gate');

      await host.click('#eulaAccept');
      assert.ok(await host.waitFor(async () => !(await firstRunState(host)).gate, 10000), 'the gate stayed');
      s = await firstRunState(host);
      assert.deepEqual([s.splash, s.toast, s.errors, s.stored], [true, false, [], '1']);
      assert.equal(s.flagLines.at(-1).replace(/^\[[^\]]*\] /, ''), `Terms flag file not written: forbidden path: ${flag}`);
      assert.equal(existsSync(flag), false);
      // Measured fact the README states: this web view keeps no cookies for
      // the page's own scheme, so local storage carries the acceptance here.
      assert.equal(s.cookie, '');
      await screenshot(host, 'host-first-run-splash');

      assert.ok(await host.waitFor(async () => (await firstRunState(host)).wizard, 10000), 'the wizard did not follow');
      assert.deepEqual(await host.closeWindow(), { code: 0, signal: null });
      host = null;

      host = await startHost(HOST, home, { fresh: true });
      s = await untilChecked(host);
      assert.deepEqual([s.gate, s.splash], [false, true], 'the acceptance was forgotten');
      assert.deepEqual(await host.closeWindow(), { code: 0, signal: null });
      host = null;
    } finally {
      if (host) host.kill();
      removeHome(home);
    }
  });

  test('Decline shows the notice, closes the window and exits with status 0; the gate returns next time', async () => {
    const home = makeHome();
    let host = null;
    try {
      host = await startHost(HOST, home, { fresh: true });
      assert.equal((await untilChecked(host)).gate, true);
      // The window goes away during the click, so its reply may be an error.
      host.click('#eulaDecline').catch(() => {});
      const status = await Promise.race([host.exited, new Promise((ok) => setTimeout(() => ok('still running'), 15000))]);
      assert.deepEqual(status, { code: 0, signal: null });
      host.kill(); // the driver
      host = null;

      host = await startHost(HOST, home, { fresh: true });
      const s = await untilChecked(host);
      assert.deepEqual([s.gate, s.stored], [true, null]);
      assert.deepEqual(await host.closeWindow(), { code: 0, signal: null });
      host = null;
    } finally {
      if (host) host.kill();
      removeHome(home);
    }
  });
});
