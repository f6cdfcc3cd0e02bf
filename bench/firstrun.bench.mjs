// The first run and the debug log in headless Chromium: how long after the
// navigation starts the terms gate (empty profile) or the splash (accepted)
// is on screen, and what a captured console line costs the page, with the
// panel's element count after many lines. One JSON line per figure.
import { startServer, launchBrowser } from '../tests/browser/harness.mjs';

const RUNS = Number(process.env.RUNS || 3);
const LINES = 5000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round = (v) => Math.round(v * 10) / 10;

// Milliseconds from navigation start until `id` is displayed.
async function timeToShown(browser, url, storage, id) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(([entries, target]) => {
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    new MutationObserver((_, obs) => {
      const el = document.getElementById(target);
      if (el && getComputedStyle(el).display !== 'none') {
        window.__shownAt = performance.now();
        obs.disconnect();
      }
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['style', 'class'] });
  }, [storage, id]);
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'load', timeout: 120000 });
  await page.waitForFunction(() => window.__shownAt !== undefined, null, { timeout: 60000 });
  const ms = await page.evaluate(() => window.__shownAt);
  await context.close();
  return ms;
}

const server = await startServer();
const browser = await launchBrowser();
try {
  const gate = [];
  const splash = [];
  for (let i = 0; i < RUNS; i++) {
    gate.push(await timeToShown(browser, server.url, {}, 'eulaModal'));
    splash.push(await timeToShown(browser, server.url,
      { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' }, 'vcSplash'));
  }
  console.log(JSON.stringify({ bench: 'firstrun', figure: 'gate_shown_ms_median', value: round(median(gate)), unit: 'ms', runs: RUNS, samples: gate.map(Math.round) }));
  console.log(JSON.stringify({ bench: 'firstrun', figure: 'splash_shown_ms_median', value: round(median(splash)), unit: 'ms', runs: RUNS, samples: splash.map(Math.round) }));

  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(server.url, { waitUntil: 'load', timeout: 120000 });
  const log = await page.evaluate((n) => {
    const t0 = performance.now();
    for (let i = 0; i < n; i++) console.log('reading', i, 'of', n);
    const ms = performance.now() - t0;
    return { us: (ms * 1000) / n, nodes: document.getElementById('tw-debug-panel').childElementCount };
  }, LINES);
  // The same lines on a blank page: what the browser's own console costs.
  await page.goto('about:blank');
  const plainUs = await page.evaluate((n) => {
    const t0 = performance.now();
    for (let i = 0; i < n; i++) console.log('reading', i, 'of', n);
    return ((performance.now() - t0) * 1000) / n;
  }, LINES);
  await context.close();
  console.log(JSON.stringify({ bench: 'debug-log', figure: 'console_line_us', value: round(log.us), unit: 'us', lines: LINES }));
  console.log(JSON.stringify({ bench: 'debug-log', figure: 'console_line_without_logger_us', value: round(plainUs), unit: 'us', lines: LINES }));
  console.log(JSON.stringify({ bench: 'debug-log', figure: 'panel_elements_after_lines', value: log.nodes, unit: 'elements', lines: LINES }));
} finally {
  await browser.close();
  await server.close();
}
