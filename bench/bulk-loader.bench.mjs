// The bulk loader in headless Chromium alone: a folder of readings files
// held in the page by a stand-in host, from the folder pick to the built
// kiln. The same through the real host is bulk-loader-host.bench.mjs.
import { startServer, launchBrowser } from '../tests/browser/harness.mjs';
import { FILE_COUNT, READINGS, readingsFile, fileName, MEASURE, printFigures } from './bulk-workload.mjs';

const RUNS = 3;
const FOLDER = '/bench/charge';
const server = await startServer();
const browser = await launchBrowser();
const runs = [];
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    localStorage.setItem('tarnwell_eula_accepted_v3', '1');
    localStorage.setItem('trnwl_kiln_walk_configured', '1');
    localStorage.setItem('tarnwell_settings_seen_v3', '1');
  });
  const page = await context.newPage();
  await page.goto(server.url, { waitUntil: 'load', timeout: 120000 });
  const files = Array.from({ length: FILE_COUNT }, (_, k) => [fileName(k), readingsFile(k)]);
  await page.evaluate(({ folder, files }) => {
    const store = new Map(files.map(([n, t]) => [folder + '/' + n, t]));
    window.__HOST__ = {
      dialog: {},
      fs: {
        readDir: async () => files.map(([name]) => ({ name })),
        readTextFile: async (p) => { if (!store.has(p)) throw new Error('no file'); return store.get(p); },
      },
    };
  }, { folder: FOLDER, files });
  for (let i = 0; i < RUNS; i++) {
    runs.push(await page.evaluate(new Function('args', `return (async () => { ${MEASURE} })();`), [FOLDER, FILE_COUNT, FILE_COUNT * READINGS]));
    await page.evaluate(() => document.getElementById('blkClose')?.click());
  }
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
printFigures('bulk-loader', runs, { where: 'page alone (headless Chromium)' });
