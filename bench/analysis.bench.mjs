// Analysis and heatmap benchmark on one 50 by 50 by 26 stack (65,000
// readings): the smart analysis and the fleet grading as pure functions in
// node, then in the built page in headless Chromium one smart-analysis run
// (figures, flags, results panel; the scene rebuild it asks for follows later
// and is the scene bench's figure) and one heatmap drawing of a 50 by 26 bar.
// One JSON line per figure.
import { makeStack } from '../ui/model/stack.js';
import { computeSmartAnalysis } from '../ui/analysis/smart-compute.js';
import { fleetAnalyzeStack } from '../ui/analysis/fleet-compute.js';
import { startServer, launchBrowser } from '../tests/browser/harness.mjs';

const DIMS = [50, 50, 26];
const RUNS = 9;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function print(figure, value, unit, extra = {}) {
  console.log(JSON.stringify({ bench: 'analysis', figure, value, unit, ...extra }));
}

// Demo-like readings from a fixed seed: dry top, wet bottom, wetter centre,
// some 8 % of them outside 8 to 18.
function readings([nL, nR, nP]) {
  let seed = 12345;
  const rand = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const d = [];
  for (let li = 0; li < nL; li++) for (let ri = 0; ri < nR; ri++) for (let pi = 0; pi < nP; pi++) {
    let v = 11 + (7 * li) / nL;
    if (pi === 0 || pi === nP - 1) v -= 1.5;
    v += (rand() - 0.5) * 5;
    d.push(Math.round(v * 10) / 10);
  }
  return d;
}

const data = readings(DIMS);
const tag = { workload: 'one 50 by 50 by 26 stack', readings: data.length };

const st = makeStack(0);
Object.assign(st, { nLayers: DIMS[0], nRows: DIMS[1], nPos: DIMS[2], data });
const timeNode = (fn) => {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = process.hrtime.bigint();
    fn();
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return median(times);
};
const sample = computeSmartAnalysis(st, 8, 18);
print('smart_compute_ms_65000', +timeNode(() => computeSmartAnalysis(st, 8, 18)).toFixed(1), 'ms',
  { ...tag, oob: sample.record.oob.length, outliers: sample.record.outliers.length, note: `node, median of ${RUNS}` });
print('fleet_grade_ms_65000', +timeNode(() => fleetAnalyzeStack(st, 8, 18)).toFixed(1), 'ms', { ...tag, note: `node, median of ${RUNS}` });

const server = await startServer();
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.url);
  await page.waitForFunction(() => typeof window.runSmartAnalysis === 'function' && typeof window.openHeatmap === 'function');
  await page.evaluate(([dims, d]) => {
    const s = window.S();
    Object.assign(s, { nLayers: dims[0], nRows: dims[1], nPos: dims[2], data: d });
    window.minT = 6;
    window.maxT = 21;
  }, [DIMS, data]);

  const runs = await page.evaluate((n) => {
    const times = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      window.runSmartAnalysis();
      times.push(performance.now() - t0);
    }
    return { times, flags: window.smartFlags.size, cards: document.querySelectorAll('#analysisResults .insight-card').length };
  }, RUNS);
  print('smart_analysis_ms_65000', +median(runs.times).toFixed(1), 'ms',
    { ...tag, flags: runs.flags, cards: runs.cards, note: `in the page: figures, flags and results panel; median of ${RUNS}` });

  await page.evaluate(() => window.openHeatmap(25));
  await page.waitForFunction(() => document.getElementById('heatPanelTitle').textContent.startsWith('L26 of 50'));
  const draws = await page.evaluate((n) => {
    const times = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      window.renderHeatmap();
      // waits for the canvas work to finish, not only to be queued
      document.getElementById('heatCanvas').getContext('2d').getImageData(0, 0, 1, 1);
      times.push(performance.now() - t0);
    }
    const c = document.getElementById('heatCanvas');
    return { times, size: `${c.width}x${c.height}` };
  }, RUNS);
  print('heatmap_draw_ms_50x26', +median(draws.times).toFixed(1), 'ms',
    { ...tag, canvas: draws.size, note: `one bar of 50 rows by 26 positions, 1,300 cells; median of ${RUNS}` });
  if (errors.length) throw new Error('page errors: ' + errors.join('; '));
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
