// Page start-up: navigation start to the window's load event in headless
// Chromium, over a fresh context each run (empty storage, cold page).
import { startServer, launchBrowser } from '../tests/browser/harness.mjs';

const RUNS = 5;
const server = await startServer();
const browser = await launchBrowser();
const times = [];
try {
  for (let i = 0; i < RUNS; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.goto(server.url, { waitUntil: 'load' });
    const ms = await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      return nav.loadEventEnd > 0 ? nav.loadEventEnd : nav.loadEventStart;
    });
    times.push(ms);
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(JSON.stringify({ bench: 'startup', figure: 'page_load_ms_median', value: Math.round(median * 10) / 10, unit: 'ms', runs: RUNS, samples: times.map((t) => Math.round(t)) }));
