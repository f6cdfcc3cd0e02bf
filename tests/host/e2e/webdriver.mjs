// A small W3C WebDriver client over fetch, and a host started the way the
// end-to-end tests need it: our own child process (so its exit status and
// standard error are ours to check), reached by WebKitWebDriver through the
// host's automation port.
import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { mkdtempSync, mkdirSync, writeFileSync, chmodSync, rmSync, createWriteStream } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// A fresh home with the three user folders configured, and a stand-in
// default application for web addresses and CSV files that only records
// what it was asked to open.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'tarnwell-e2e-'));
  for (const d of ['Documents', 'Downloads', 'Desktop', '.config', '.local/share/applications', '.cache']) {
    mkdirSync(join(home, d), { recursive: true });
  }
  writeFileSync(
    join(home, '.config/user-dirs.dirs'),
    'XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\nXDG_DESKTOP_DIR="$HOME/Desktop"\n',
  );
  const handler = join(home, 'record-open.sh');
  writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${join(home, 'opened.log')}"\n`);
  chmodSync(handler, 0o755);
  const types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'text/csv'];
  writeFileSync(
    join(home, '.local/share/applications/tarnwell-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test opener\nExec=${handler} %u\nMimeType=${types.join(';')};\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(home, '.config/mimeapps.list'),
    `[Default Applications]\n${types.map((t) => `${t}=tarnwell-test-opener.desktop`).join('\n')}\n`,
  );
  return home;
}

// WebKit's web process can outlive the host by a few seconds (it finishes
// what it is rendering before it notices), still writing into the home.
export function removeHome(home) {
  rmSync(home, { recursive: true, force: true, maxRetries: 40, retryDelay: 250 });
}

export function hostEnv(home, extra = {}) {
  return {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
    MESA_SHADER_CACHE_DISABLE: 'true',
    ...extra,
  };
}

// Runs a program to its end; resolves with its status and output.
export function runToEnd(binary, args, env, timeoutMs = 20000) {
  return new Promise((resolve) => {
    const child = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

// What a returning operator's storage holds: the terms accepted and the
// first-run windows done, so nothing covers the page.
export const SETTLED_STORAGE = Object.freeze({
  tarnwell_eula_accepted_v3: '1',
  trnwl_kiln_walk_configured: '1',
  tarnwell_settings_seen_v3: '1',
});

// Starts the host and a WebDriver session on its window. Unless `fresh` is
// true, the profile is settled first: the keys of SETTLED_STORAGE that the
// home does not hold yet are stored, the page is loaded again with them and
// its splash is sent away, so a test meets the page ready for work. With
// `fresh: true` the page is left exactly as the host started it. `cwd` is the
// folder the host is started in (the test runner's own when not given), and
// `env` holds further environment variables for it (TMPDIR, say).
export async function startHost(binary, home, { fresh = false, cwd, env = {} } = {}) {
  const inspectorPort = await freePort();
  const app = spawn(binary, ['--automation'], {
    cwd,
    env: hostEnv(home, { ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` }),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = { stdout: '', stderr: '' };
  app.stdout.on('data', (d) => (output.stdout += d));
  app.stderr.on('data', (d) => (output.stderr += d));
  // TARNWELL_E2E_STDERR names a file that collects every host's own output,
  // for a run under the sanitizers or a failure that needs its log.
  if (process.env.TARNWELL_E2E_STDERR) app.stderr.pipe(createWriteStream(process.env.TARNWELL_E2E_STDERR, { flags: 'a' }));
  const exited = new Promise((resolve) => app.on('exit', (code, signal) => resolve({ code, signal })));

  let driver;
  let base;
  const startDriver = async () => {
    const driverPort = await freePort();
    driver = spawn('WebKitWebDriver', [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
      stdio: ['ignore', 'ignore', 'ignore'],
    });
    base = `http://127.0.0.1:${driverPort}`;
  };
  await startDriver();
  // Every request has a bound, so that a driver or a host that stops
  // answering fails the test with the request that hung and what the host
  // printed, not with the runner's own timeout and nothing to go on. A
  // script may take as long as the session lets it, and a little more for
  // the driver to say it timed out.
  let scriptMs = 30000;
  const boundOf = (path) => (/\/execute\//.test(path) ? scriptMs + 15000 : 60000);
  const request = async (method, path, body, boundMs = boundOf(path)) => {
    const started = Date.now();
    try {
      const r = await fetch(base + path, {
        method,
        headers: { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(boundMs),
      });
      const answer = await r.json();
      if (/\/timeouts$/.test(path) && body && Number.isInteger(body.script) && answer.value === null) scriptMs = body.script;
      return answer;
    } catch (e) {
      if (e.name !== 'TimeoutError') throw e;
      throw new Error(`WebDriver ${method} ${path} had no answer within ${Date.now() - started} ms; `
        + `host ${app.exitCode === null && app.signalCode === null ? 'running' : 'ended'}; host stderr: ${output.stderr.slice(-2000)}`);
    }
  };

  let sessionId = null;
  const openSession = async (timeoutMs) => {
    sessionId = null;
    const deadline = Date.now() + timeoutMs;
    while (!sessionId && Date.now() < deadline) {
      try {
        const s = await request('POST', '/session', { capabilities: { alwaysMatch: {} } }, Math.max(1000, deadline - Date.now()));
        sessionId = s.value && s.value.sessionId;
      } catch {
        // driver or host not listening yet
      }
      if (!sessionId) await sleep(200);
    }
    return Boolean(sessionId);
  };
  if (!(await openSession(20000))) {
    app.kill('SIGKILL');
    driver.kill('SIGKILL');
    throw new Error(`no WebDriver session; host stderr: ${output.stderr}`);
  }
  // The driver deletes its session when the page's process ends, and the
  // host takes a new one only once the old driver's connection is gone: a
  // page loaded again in a new process is reached through a new driver.
  const reconnect = async (timeoutMs = 20000) => {
    const old = driver;
    if (old.exitCode === null && old.signalCode === null) {
      const gone = new Promise((resolve) => old.on('exit', resolve));
      old.kill('SIGKILL');
      await gone;
    }
    await startDriver();
    if (!(await openSession(timeoutMs))) throw new Error(`no new WebDriver session; host stderr: ${output.stderr.slice(-2000)}`);
  };

  // Runs `body` as an async function in the page; resolves with
  // { ok: true, value } or { ok: false, error } (the rejection as a string).
  const run = async (body, ...args) => {
    const script =
      'const done = arguments[arguments.length - 1];' +
      `(async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))` +
      '.then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));';
    const r = await request('POST', `/session/${sessionId}/execute/async`, { script, args });
    if (r.value && typeof r.value === 'object' && 'ok' in r.value) return r.value;
    throw new Error(`script failed: ${JSON.stringify(r.value)}`);
  };

  const waitFor = async (predicate, timeoutMs = 5000) => {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      if (await predicate()) return true;
      await sleep(100);
    }
    return false;
  };

  // Closes the window from the page, as the page's close button does.
  const closeWindow = async () => {
    await request('POST', `/session/${sessionId}/execute/sync`, {
      script: 'setTimeout(() => window.__HOST__.window.getCurrentWindow().close(), 50); return true;',
      args: [],
    }, 20000);
    const status = await Promise.race([exited, sleep(10000).then(() => ({ code: null, signal: 'timeout' }))]);
    driver.kill('SIGKILL');
    return status;
  };

  const kill = () => {
    app.kill('SIGKILL');
    driver.kill('SIGKILL');
  };

  // A real click on the element that `selector` finds, through WebDriver.
  const click = async (selector) => {
    const found = await request('POST', `/session/${sessionId}/element`, { using: 'css selector', value: selector });
    const id = found.value && Object.values(found.value)[0];
    if (!id || typeof id !== 'string') throw new Error(`no element ${selector}: ${JSON.stringify(found.value)}`);
    const r = await request('POST', `/session/${sessionId}/element/${id}/click`, {});
    if (r.value !== null) throw new Error(`click on ${selector} failed: ${JSON.stringify(r.value)}`);
  };

  if (!fresh) {
    const seeded = await run(`
      let wrote = false;
      for (const [k, v] of Object.entries(args[0])) {
        if (localStorage.getItem(k) === null) { localStorage.setItem(k, v); wrote = true; }
      }
      return wrote;`, SETTLED_STORAGE);
    if (!seeded.ok) throw new Error(`could not settle the profile: ${seeded.error}`);
    if (seeded.value) await request('POST', `/session/${sessionId}/refresh`, {});
    // The splash comes once the terms check has answered (it loses its
    // class "hidden" then); a click sends it away.
    await waitFor(async () => (await run(`
      const splash = document.getElementById('vcSplash');
      if (!splash) return true;
      if (splash.classList.contains('hidden')) return false;
      if (!splash.classList.contains('fade-out')) splash.click();
      return true;`)).value === true, 15000);
  }

  return {
    run, waitFor, closeWindow, kill, click, reconnect, output, exited, request, pid: app.pid,
    get sessionId() { return sessionId; },
  };
}

// For a test file that drives one host through the page: `page` runs `body`
// and gives its value, failing the test when it rejects; `until` fails the
// test with `what` unless `body` returns true within the time. `getHost`
// gives the host, which a file starts only in its `before`.
export function pageHelpers(getHost) {
  const page = async (body, ...args) => {
    const r = await getHost().run(body, ...args);
    assert.ok(r.ok, r.error);
    return r.value;
  };
  const until = async (body, what, timeoutMs = 15000) => {
    const host = getHost();
    assert.ok(await host.waitFor(async () => (await host.run(body)).value === true, timeoutMs), what);
  };
  return { page, until };
}
