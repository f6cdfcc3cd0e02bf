// Shared browser-test harness: the built page served from 127.0.0.1, Debian's
// Chromium driven by playwright-core, and a page session that records every
// uncaught error, console error and request that leaves the machine.
import { createServer } from 'node:http';
import { readFile, mkdir } from 'node:fs/promises';
import { join, normalize, extname, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const DIST = join(ROOT, 'dist');
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };

export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--no-first-run', '--disable-quic', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
];

export async function startServer() {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = normalize(join(DIST, path === '/' ? 'index.html' : path));
    if (!file.startsWith(DIST)) { res.writeHead(403).end(); return; }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

export function launchBrowser() {
  return chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

// One server and one browser per test file: call at the top level of the file.
export function useBrowser() {
  const env = {};
  before(async () => {
    env.server = await startServer();
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

const CLOCK_START = Date.parse('2026-03-01T08:00:00Z');

// What a returning operator's storage holds: the terms accepted and the
// first-run windows done, so nothing covers the page at start.
export const SETTLED_STORAGE = Object.freeze({
  tarnwell_eula_accepted_v3: '1',
  trnwl_kiln_walk_configured: '1',
  tarnwell_settings_seen_v3: '1',
});

// Opens the page in a fresh context. Storage starts as SETTLED_STORAGE with
// `localStorage` entries over it, unless `fresh: true`, which starts from an
// empty profile with only the given entries (the first start of a new
// installation). The entries are written before the page's own scripts run on
// the first load only, so a reload sees what the page itself stored.
// The splash screen is kept out of the way unless `splash` is true (by
// default it shows only with `fresh: true`), so a test's first click is not
// held up by it. `initScript` runs before the
// page on every load. `clock: true` installs Playwright's clock before the
// page loads, so a test can pause time and run the page's timers forward
// (`page.clock`); `clock: 'paused'` also stops it before the page loads, so
// no page timer runs until the test moves time on.
export async function openPage(env, { localStorage = {}, fresh = false, splash = fresh, viewport = { width: 1280, height: 800 }, initScript, waitFor = 'load', clock = false } = {}) {
  const context = await env.browser.newContext({ viewport, acceptDownloads: true });
  if (clock === 'paused') {
    await context.clock.install({ time: CLOCK_START });
    await context.clock.pauseAt(CLOCK_START + 1000);
  } else if (clock) {
    await context.clock.install();
  }
  const seed = fresh ? { ...localStorage } : { ...SETTLED_STORAGE, ...localStorage };
  const session = { context, pageErrors: [], consoleErrors: [], externalRequests: [] };
  await context.route('**/*', (route) => {
    const u = new URL(route.request().url());
    if (u.protocol === 'data:' || u.protocol === 'blob:' || u.hostname === '127.0.0.1') return route.continue();
    session.externalRequests.push(route.request().url());
    return route.abort();
  });
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('__tw_seeded')) return;
    sessionStorage.setItem('__tw_seeded', '1');
    localStorage.clear();
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, seed);
  if (!splash) {
    await context.addInitScript(() => {
      document.addEventListener('DOMContentLoaded', () => {
        const style = document.createElement('style');
        style.textContent = '#vcSplash { display: none !important; }';
        document.head.appendChild(style);
      });
    });
  }
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  page.on('pageerror', (e) => session.pageErrors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') session.consoleErrors.push(m.text()); });
  session.page = page;
  // The page is one large file; on a busy machine its first load can take a while.
  await page.goto(env.server.url, { waitUntil: waitFor, timeout: 120000 });
  return session;
}

// Stops the page's clock (installed with `clock: true`) a moment from now, so
// the test alone moves time on (`page.clock.fastForward`). The page's time
// runs on while the request travels, so a target already passed is retried
// with a wider margin.
export async function pauseClock(page) {
  for (let margin = 50; ; margin *= 4) {
    try {
      await page.clock.pauseAt(await page.evaluate((m) => Date.now() + m, margin));
      return;
    } catch (err) {
      if (!/past/.test(String(err && err.message)) || margin > 5000) throw err;
    }
  }
}

// Closes the session; fails the test when the page threw anything uncaught.
export async function closePage(session) {
  await session.context.close();
  assert.deepEqual(session.pageErrors, [], 'uncaught errors in the page');
}

// Runs `fn(session)` on a fresh page and always checks for uncaught errors.
export async function withPage(env, opts, fn) {
  const session = await openPage(env, opts);
  try {
    await fn(session);
  } catch (err) {
    await session.context.close();
    throw err;
  }
  await closePage(session);
}

// Screenshots go under build/screenshots, never into git.
export async function screenshot(page, name) {
  const dir = join(ROOT, 'build', 'screenshots');
  await mkdir(dir, { recursive: true });
  const path = join(dir, name.endsWith('.png') ? name : name + '.png');
  await page.screenshot({ path });
  return path;
}

// The layout box of an element, in CSS pixels.
export function box(page, selector) {
  return page.locator(selector).evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, bottom: r.bottom, right: r.right };
  });
}

// Runs in the page: the computed values of `props` of the element `selector`
// finds, as the user sees them once its running transitions have ended (the
// shared controls ease their colours over 0.2 s), or false while its text is
// not `text` when one is given, so it can serve `page.waitForFunction` too.
export function settledLook([selector, props, text]) {
  const el = document.querySelector(selector);
  if (!el || (text !== undefined && el.textContent !== text)) return false;
  for (const a of el.getAnimations()) if (a instanceof CSSTransition) a.finish();
  const cs = getComputedStyle(el);
  return Object.fromEntries(props.map((p) => [p, cs[p]]));
}
