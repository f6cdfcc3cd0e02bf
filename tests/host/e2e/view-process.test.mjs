// End to end: the web view's page process ends under a loaded stack, by a
// real crash (SIGABRT, which the engine does not catch) and by SIGKILL. The
// host must notice: it records the end ("view-ended" on standard output and
// a line on standard error), loads the page again in a new process, which
// answers calls with the terms and settings still in local storage, and
// tells the operator in a native message that the view stopped and that
// unsaved work is lost, so the window never keeps a frozen picture. A page
// that keeps dying is not loaded a fourth time within a minute, and the
// window still closes with status 0.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { makeHome, removeHome, startHost, pageHelpers, SETTLED_STORAGE } from './webdriver.mjs';
import { visibleWindows, waitForWindow, xdotool } from './x11.mjs';
import { changedPixels, pngPixels } from './picture.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;
// From the end to a page served again by a new process, the message up and
// a new picture on the screen.
const RECOVERY_MS = 20000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The web processes the host started, by pid: WebKit names its page
// process so (cut to the kernel's 15 characters).
function pageProcesses(hostPid) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === hostPid && comm.startsWith('WebKitWebProces')) pids.push(Number(entry));
    } catch {
      // ended while we looked
    }
  }
  return pids;
}

// The window's picture as the web view draws it.
async function picture(host) {
  const r = await host.request('GET', `/session/${host.sessionId}/screenshot`);
  assert.equal(typeof r.value, 'string', `no screenshot: ${JSON.stringify(r.value)}`);
  return pngPixels(Buffer.from(r.value, 'base64'));
}

const probes = (host, name) => host.output.stdout.split('\n').filter((l) => l.includes(`"probe":"${name}"`)).map((l) => JSON.parse(l));

// Watches the host's exit so a case can tell that it is still running.
function watchExit(host) {
  host.ended = null;
  host.exited.then((status) => { host.ended = status; });
}

// The windows titled Tarnwell other than the main one: the host's messages.
const messages = (main) => visibleWindows('^Tarnwell$').filter((w) => w !== main);

// Ends the page's one process with `signal` and waits for the host to have
// recorded the end and, unless it said it would not, for the page to be
// loaded again in a new process. Says what was seen when it was not.
async function endPageProcess(host, signal, timeoutMs) {
  const [old, ...others] = pageProcesses(host.pid);
  assert.ok(old && others.length === 0, `not one page process: ${[old, ...others]}`);
  const ends = probes(host, 'view-ended').length;
  const loads = probes(host, 'first-script').length;
  process.kill(old, signal);
  const seen = () => {
    const end = probes(host, 'view-ended')[ends];
    const fresh = pageProcesses(host.pid).filter((p) => p !== old);
    return { hostRunning: !host.ended, endRecorded: end || null, newProcess: fresh.length === 1, pageLoaded: probes(host, 'first-script').length > loads };
  };
  const done = (s) => s.endRecorded && (s.endRecorded.reloading ? s.newProcess && s.pageLoaded : true);
  await host.waitFor(() => done(seen()), timeoutMs);
  const s = seen();
  assert.ok(done(s), `${timeoutMs} ms after ${signal} to the page process: ${JSON.stringify(s)}`);
  return s.endRecorded;
}

describe('the page process ends while a stack is loaded', () => {
  let home;
  let host;
  let main;
  before(async () => {
    home = makeHome();
    host = await startHost(HOST, home);
    watchExit(host);
    main = await waitForWindow('Tarnwell');
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
  });
  const { page, until } = pageHelpers(() => host);

  const CASES = [
    { how: 'a crash (SIGABRT)', signal: 'SIGABRT' },
    { how: 'SIGKILL', signal: 'SIGKILL' },
  ];
  for (const { how, signal } of CASES) {
    test(`after ${how} the page is served again by a new process and the window says work was lost`, async () => {
      // A page loaded again shows its splash first; a click sends it away.
      await until(`
        const splash = document.getElementById('vcSplash');
        if (!splash) return true;
        if (!splash.classList.contains('hidden') && !splash.classList.contains('fade-out')) splash.click();
        return splash.style.display === 'none';`, 'the splash stayed up');
      await page(`document.getElementById('btnDemo').click(); return true;`);
      await until('return window.S().data.length === 480 && !!window._cellInstMesh;', 'the demo data did not load');
      assert.deepEqual(messages(main), [], 'a message was up before the end');
      const before = await picture(host);

      const started = Date.now();
      const end = await endPageProcess(host, signal, RECOVERY_MS);
      assert.equal(end.reloading, true);
      assert.equal(end.reason, 'crashed');
      await host.reconnect(Math.max(1000, started + RECOVERY_MS - Date.now()));
      assert.equal(await page(`return await window.__HOST__.core.invoke('greet', { name: 'Ann' });`),
        "Hello, Ann! Tarnwell's host is listening.");
      assert.deepEqual(await page('return Object.fromEntries(Object.keys(args[0]).map((k) => [k, localStorage.getItem(k)]));', SETTLED_STORAGE),
        { ...SETTLED_STORAGE }, 'the terms and settings in local storage were lost');
      assert.equal(await page('return window.S().data.length;'), 0, 'the page kept a stack it cannot have');
      assert.ok(await host.waitFor(() => messages(main).length === 1, Math.max(1000, started + RECOVERY_MS - Date.now())),
        `no message in a window of its own: ${visibleWindows('')}`);
      const changed = changedPixels(before, await picture(host));
      assert.ok(changed > (before.width * before.height) / 100, `only ${changed} pixels changed`);
      assert.ok(Date.now() - started <= RECOVERY_MS, `recovery took ${Date.now() - started} ms`);
      assert.ok(!host.ended, `the host ended: ${JSON.stringify(host.ended)}`);
      assert.equal(host.output.stderr.split('\n').filter((l) => /page process ended/.test(l)).length,
        probes(host, 'view-ended').length, host.output.stderr);

      // The operator reads the message and sends it away.
      const [message] = messages(main);
      xdotool('windowfocus', '--sync', message);
      xdotool('key', 'Return');
      assert.ok(await host.waitFor(() => messages(main).length === 0, 15000), 'the message stayed up after Return');
    });
  }

  test('the window still closes with status 0', async () => {
    assert.deepEqual(await host.closeWindow(), { code: 0, signal: null });
    host = null;
  });
});

describe('a page process that keeps ending', () => {
  let home;
  let host;
  let main;
  before(async () => {
    home = makeHome();
    host = await startHost(HOST, home);
    watchExit(host);
    main = await waitForWindow('Tarnwell');
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
  });

  test('is loaded again twice, then not again within a minute; the message stays and closes the window', async () => {
    const first = Date.now();
    for (const expected of [true, true, false]) {
      const end = await endPageProcess(host, 'SIGKILL', RECOVERY_MS);
      assert.equal(end.reloading, expected, JSON.stringify(end));
    }
    assert.ok(Date.now() - first < 60000, 'the three ends took more than a minute; the case says nothing');
    assert.deepEqual(pageProcesses(host.pid), [], 'a page process was started after the third end');
    assert.ok(await host.waitFor(() => messages(main).length === 1, 15000), `no message: ${visibleWindows('')}`);

    // The page is gone and with it its close button: the message closes
    // the window.
    const [message] = messages(main);
    xdotool('windowfocus', '--sync', message);
    xdotool('key', 'Return');
    const status = await Promise.race([host.exited, sleep(20000).then(() => ({ code: null, signal: 'still running' }))]);
    assert.deepEqual(status, { code: 0, signal: null });
    // The whole record is in: nothing was loaded after the third end.
    const lines = host.output.stdout.split('\n');
    const thirdEnd = lines.findLastIndex((l) => l.includes('"probe":"view-ended"'));
    assert.deepEqual(lines.slice(thirdEnd).filter((l) => l.includes('"probe":"first-script"')), []);
    assert.equal(probes(host, 'view-ended').length, 3);
    assert.equal(probes(host, 'window-closed').length, 1);
    host.kill();
    host = null;
  });
});
