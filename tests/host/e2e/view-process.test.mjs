// End to end: the web view's page process ends under a loaded stack, by a
// real crash (SIGABRT, which the engine does not catch) and by SIGKILL. The
// host must notice: it records the end ("view-ended" on standard output and
// a line on standard error that names a kill as a kill and a crash as a
// crash, with the signal), loads the page again in a new process, which
// answers calls with the terms and settings still in local storage, and
// tells the operator in a native message that the view stopped, that the
// workspace was cleared and unsaved work is lost, and that the last saved
// project can be opened again, so the window never keeps a frozen picture.
// File dialogs the ended page opened close with it; the new page's own
// dialogs save as usual. A page that keeps dying is not loaded a fourth time
// within a minute, and the window still closes with status 0.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startHost, pageHelpers, SETTLED_STORAGE } from './webdriver.mjs';
import { answerFileDialog, findWindow, visibleWindows, waitForWindow, xdotool } from './x11.mjs';
import { changedPixels, pngPixels } from './picture.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;
// How long each step after an end (the end recorded, a page served again
// by a new process, the message up) may take before the test says it never
// came: the bound of a wait, not a time the host must keep, which on a
// machine under load is far from its usual second.
const RECOVERY_MS = 60000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The message's words, as its two labels show them.
const STOPPED = 'The view stopped unexpectedly.';
const RELOADED = 'The page has been loaded again and its workspace was cleared: work not saved to a project file is '
  + 'lost. Your last saved project can be opened again. Your settings and the accepted terms are kept.';
const GIVEN_UP = 'It stopped three times within a minute, so the page is not loaded again. The workspace was cleared: '
  + 'work not saved to a project file is lost; your settings and the accepted terms are kept. Close the window and '
  + 'start Tarnwell again; your last saved project can be opened again there.';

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

// The window's picture as the web view draws it. On a busy machine the
// engine may not have a picture of a page just loaded again when first
// asked: it is asked a few times.
async function picture(host) {
  let r;
  for (let attempt = 0; attempt < 10; attempt++) {
    r = await host.request('GET', `/session/${host.sessionId}/screenshot`);
    if (typeof r.value === 'string') break;
    await new Promise((ok) => setTimeout(ok, 500));
  }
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

// The host's lines about page-process ends.
const endLines = (host) => host.output.stderr.split('\n').filter((l) => /page process ended/.test(l));

// Waits for the message about the latest end to be on screen; its texts.
async function messageTexts(host, main, count, timeoutMs) {
  const shown = await host.waitFor(() => probes(host, 'view-message').length >= count && messages(main).length === 1, timeoutMs);
  assert.ok(shown, `no message on screen: ${JSON.stringify(probes(host, 'view-message'))} ${visibleWindows('')}`);
  return probes(host, 'view-message')[count - 1].texts;
}

// Sends the message away as the operator does.
async function dismissMessage(host, main) {
  const [message] = messages(main);
  xdotool('windowfocus', '--sync', message);
  xdotool('key', 'Return');
  assert.ok(await host.waitFor(() => messages(main).length === 0, 15000), 'the message stayed up after Return');
}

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
    { how: 'a crash (SIGABRT)', signal: 'SIGABRT', reason: 'crashed', words: 'crashed with SIGABRT' },
    { how: 'SIGKILL', signal: 'SIGKILL', reason: 'killed', words: 'killed by SIGKILL' },
  ];
  for (const { how, signal, reason, words } of CASES) {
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

      const shownBefore = probes(host, 'view-message').length;
      const end = await endPageProcess(host, signal, RECOVERY_MS);
      assert.deepEqual(end, { probe: 'view-ended', reason, signal, reloading: true });
      assert.equal(endLines(host).at(-1), `tarnwell: the view's page process ended (${words}); loading the page again`);
      await host.reconnect(RECOVERY_MS);
      assert.equal(await page(`return await window.__HOST__.core.invoke('greet', { name: 'Ann' });`),
        "Hello, Ann! Tarnwell's host is listening.");
      assert.deepEqual(await page('return Object.fromEntries(Object.keys(args[0]).map((k) => [k, localStorage.getItem(k)]));', SETTLED_STORAGE),
        { ...SETTLED_STORAGE }, 'the terms and settings in local storage were lost');
      assert.equal(await page('return window.S().data.length;'), 0, 'the page kept a stack it cannot have');
      assert.deepEqual(await messageTexts(host, main, shownBefore + 1, RECOVERY_MS), [STOPPED, RELOADED]);
      const changed = changedPixels(before, await picture(host));
      assert.ok(changed > (before.width * before.height) / 100, `only ${changed} pixels changed`);
      assert.ok(!host.ended, `the host ended: ${JSON.stringify(host.ended)}`);
      assert.equal(endLines(host).length, probes(host, 'view-ended').length, host.output.stderr);

      // The operator reads the message and sends it away.
      await dismissMessage(host, main);
    });
  }

  test('the window still closes with status 0', async () => {
    assert.deepEqual(await host.closeWindow(), { code: 0, signal: null });
    host = null;
  });
});

describe('file dialogs of a page whose process ends', () => {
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
  const TITLES = ['Save Tarnwell Project', 'Save CSV Export'];

  test('close with it, and the message says the workspace was cleared', async () => {
    // Two at once: the page keeps running while a dialog is open.
    await page(`args[0].forEach((title) => { window.__HOST__.dialog.save({ title, defaultPath: 'kiln.trnwl' }); });
      return true;`, TITLES);
    for (const title of TITLES) await waitForWindow(title, 30000);
    const shownBefore = probes(host, 'view-message').length;
    const end = await endPageProcess(host, 'SIGKILL', RECOVERY_MS);
    assert.equal(end.reloading, true);
    const open = () => TITLES.filter((t) => findWindow(t));
    assert.ok(await host.waitFor(() => open().length === 0, 15000), `still open after the end: ${open()}`);
    assert.deepEqual(await messageTexts(host, main, shownBefore + 1, RECOVERY_MS), [STOPPED, RELOADED]);
    assert.deepEqual(open(), [], 'a dialog of the ended page came back');
    assert.deepEqual(end, { probe: 'view-ended', reason: 'killed', signal: 'SIGKILL', reloading: true });
    assert.equal(endLines(host).at(-1), "tarnwell: the view's page process ended (killed by SIGKILL); loading the page again");
    assert.deepEqual(host.output.stderr.split('\n').filter((l) => /CRITICAL|WARNING/.test(l)), []);
    assert.ok(!existsSync(join(home, 'Documents', 'kiln.trnwl')));
    await dismissMessage(host, main);
  });

  test('the new page saves through a dialog of its own', async () => {
    await host.reconnect(RECOVERY_MS);
    const target = join(home, 'Documents', 'after the end.trnwl');
    await page(`window.__saved = null;
      window.__HOST__.dialog.save({ title: 'Save Tarnwell Project', defaultPath: 'after.trnwl' })
        .then(async (path) => { await window.__HOST__.fs.writeTextFile(path, 'kept'); window.__saved = { path }; },
              (error) => { window.__saved = { error: String(error) }; });
      return true;`);
    await answerFileDialog('Save Tarnwell Project', target);
    await until('return window.__saved !== null;', 'the save never settled');
    assert.deepEqual(await page('return window.__saved;'), { path: target });
    assert.equal(readFileSync(target, 'utf8'), 'kept');
  });

  test('the window closes with status 0 while a dialog of the page is open', async () => {
    await page(`window.__HOST__.dialog.save({ title: 'Save CSV Export', defaultPath: 'open.csv' }); return true;`);
    await waitForWindow('Save CSV Export', 30000);
    assert.deepEqual(await host.closeWindow(), { code: 0, signal: null });
    assert.deepEqual(host.output.stderr.split('\n').filter((l) => /CRITICAL|WARNING/.test(l)), []);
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
      assert.deepEqual(end, { probe: 'view-ended', reason: 'killed', signal: 'SIGKILL', reloading: expected });
    }
    assert.equal(endLines(host).at(-1), "tarnwell: the view's page process ended (killed by SIGKILL); not loading the page again");
    assert.ok(Date.now() - first < 60000, 'the three ends took more than a minute; the case says nothing');
    assert.deepEqual(pageProcesses(host.pid), [], 'a page process was started after the third end');
    assert.deepEqual(await messageTexts(host, main, 3, 15000), [STOPPED, GIVEN_UP]);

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
