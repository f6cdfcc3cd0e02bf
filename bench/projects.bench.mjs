// Project and export benchmark in headless Chromium, for the two workloads of
// project-workloads.mjs: project save time (the Save button's whole work in a
// plain browser, up to the download), file size, JS memory allocated during
// the save, open time (read, check and restore, and on to the rebuilt scene)
// and CSV export time. One JSON line per figure.
import { chromium } from 'playwright-core';
import { startServer, CHROMIUM_ARGS } from '../tests/browser/harness.mjs';
import { WORKLOADS, setUpWorkload } from './project-workloads.mjs';

const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round = (v) => Math.round(v * 10) / 10;
const only = process.argv.slice(2);

function print(workload, figure, value, unit, extra = {}) {
  console.log(JSON.stringify({ bench: 'projects', workload, figure, value, unit, ...extra }));
}

// Runs in the page: a click on `id` whose work is synchronous in a plain
// browser (no host: nothing awaits before the download starts), timed.
function timedClick(id) {
  const btn = document.getElementById(id);
  // the last run's result text keeps the button disabled for 2.5 s
  btn.disabled = false;
  const t0 = performance.now();
  btn.click();
  return performance.now() - t0;
}

// Runs in the page: the project text the Save button would download, kept by
// catching the Blob it makes.
function captureSaveText() {
  const RealBlob = window.Blob;
  let text = null;
  window.Blob = function (parts, opts) {
    text = parts[0];
    return new RealBlob(parts, opts);
  };
  try {
    const btn = document.getElementById('btnSaveProject');
    btn.disabled = false;
    btn.click();
  } finally {
    window.Blob = RealBlob;
  }
  return text;
}

// Runs in the page: open `text`, timing the restore itself and the way to the
// rebuilt scene (the rebuild runs behind the overlay 30 ms after the restore).
async function timedOpen([text, cells]) {
  window.__mesh = null;
  const t0 = performance.now();
  window.applyProjectPayload(text, 'bench.trnwl');
  const restore = performance.now() - t0;
  await new Promise((resolve) => {
    const poll = () => (window._cellInstMesh && window._cellInstMesh.count === cells ? resolve() : setTimeout(poll, 0));
    poll();
  });
  return { restore, built: performance.now() - t0 };
}

// All JS heap allocations made during the save, garbage included, sampled
// finely: an upper bound for what the save adds to the heap at its peak.
async function allocatedDuringSave(cdp, page) {
  await page.evaluate(() => window.gc && window.gc());
  await cdp.send('HeapProfiler.enable');
  await cdp.send('HeapProfiler.startSampling', {
    samplingInterval: 512, includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true,
  });
  await page.evaluate(timedClick, 'btnSaveProject');
  const { profile } = await cdp.send('HeapProfiler.stopSampling');
  await cdp.send('HeapProfiler.disable');
  return profile.samples.reduce((sum, s) => sum + s.size, 0);
}

const server = await startServer();
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: [...CHROMIUM_ARGS, '--js-flags=--expose-gc'],
});
try {
  for (const w of WORKLOADS) {
    if (only.length && !only.includes(w.name)) continue;
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
    const page = await context.newPage();
    await page.goto(server.url, { waitUntil: 'load', timeout: 120000 });
    const cells = await page.evaluate(setUpWorkload, w);
    const text = await page.evaluate(captureSaveText);
    const bytes = Buffer.byteLength(text, 'utf8');

    const saves = [];
    for (let i = 0; i < RUNS; i++) saves.push(await page.evaluate(timedClick, 'btnSaveProject'));
    const cdp = await context.newCDPSession(page);
    const allocated = await allocatedDuringSave(cdp, page);
    const csv = [];
    for (let i = 0; i < RUNS; i++) csv.push(await page.evaluate(timedClick, 'btnCSV'));
    const opens = [];
    for (let i = 0; i < 3; i++) opens.push(await page.evaluate(timedOpen, [text, cells]));

    const extra = { title: w.title, runs: RUNS };
    print(w.name, 'project_save_ms', round(median(saves)), 'ms', extra);
    print(w.name, 'project_file_size', bytes, 'bytes', { title: w.title });
    // the Blob holds one more copy of the file outside the JS heap
    print(w.name, 'save_memory_vs_file', round((allocated + bytes) / bytes * 100) / 100, 'x file size',
      { js_allocated_bytes: allocated, blob_bytes: bytes, title: w.title });
    print(w.name, 'project_open_restore_ms', round(median(opens.map((o) => o.restore))), 'ms', { ...extra, runs: opens.length });
    print(w.name, 'project_open_to_scene_ms', round(median(opens.map((o) => o.built))), 'ms', { ...extra, runs: opens.length });
    print(w.name, 'csv_export_ms', round(median(csv)), 'ms', { ...extra, readings_exported: cells });
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
