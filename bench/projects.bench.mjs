// Project and export benchmark in headless Chromium, for the two workloads of
// project-workloads.mjs: project save time (the Save button's whole work in a
// plain browser, up to the download), file size, JS memory allocated during
// the save, open time (read, check and restore, and the scene build it asks
// for) and CSV export time, each with the page's main-thread CPU time beside
// the wall time. One JSON line per figure.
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

// Runs in the page: open `text`: the read, check and restore, then the full
// scene build that the open asks for, run here at once so that it is timed
// alone (the frames drawn afterwards are the renderer's, not the open's).
function timedOpen(text) {
  const t0 = performance.now();
  window.applyProjectPayload(text, 'bench.trnwl');
  const t1 = performance.now();
  window.buildScene();
  const build = performance.now() - t1;
  // The open's own rebuild is due 30 ms after it, so it may well have run by
  // the time the next evaluate starts: the scene it must replace is noted here.
  window.__timedMesh = window._cellInstMesh;
  return { restore: t1 - t0, build };
}

// Runs in the page: waits for the open's own rebuild, 30 ms after it, to have
// replaced the scene timed above, so runs do not overlap.
async function openSettled() {
  const timed = window.__timedMesh;
  await new Promise((ok) => {
    const poll = () => (window._cellInstMesh !== timed ? ok() : setTimeout(poll, 5));
    poll();
  });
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

// The page's main-thread CPU time across one evaluate, beside its wall time:
// on a busy machine the wall time also counts waiting for a core.
async function withCpu(cdp, page, fn, arg) {
  const threadTime = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value;
  const c0 = await threadTime();
  const value = await page.evaluate(fn, arg);
  return { value, cpu: ((await threadTime()) - c0) * 1000 };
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
    // No frames are drawn: the figures here are the page's work, and software
    // WebGL drawing 65,000 cells between the runs would only slow them down
    // (frame times are the scene benchmark's).
    await context.addInitScript(() => { window.requestAnimationFrame = () => 0; });
    const page = await context.newPage();
    await page.goto(server.url, { waitUntil: 'load', timeout: 120000 });
    const cells = await page.evaluate(setUpWorkload, w);
    const text = await page.evaluate(captureSaveText);
    const bytes = Buffer.byteLength(text, 'utf8');

    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const saves = [];
    for (let i = 0; i < RUNS; i++) saves.push(await withCpu(cdp, page, timedClick, 'btnSaveProject'));
    const allocated = await allocatedDuringSave(cdp, page);
    const csv = [];
    for (let i = 0; i < RUNS; i++) csv.push(await withCpu(cdp, page, timedClick, 'btnCSV'));
    const opens = [];
    for (let i = 0; i < 3; i++) {
      opens.push(await withCpu(cdp, page, timedOpen, text));
      await page.evaluate(openSettled);
    }

    const extra = { title: w.title, runs: RUNS };
    const timed = (list) => ({ cpu_ms: round(median(list.map((x) => x.cpu))) });
    print(w.name, 'project_save_ms', round(median(saves.map((x) => x.value))), 'ms', { ...extra, ...timed(saves) });
    print(w.name, 'project_file_size', bytes, 'bytes', { title: w.title });
    // the Blob holds one more copy of the file outside the JS heap
    print(w.name, 'save_memory_vs_file', round((allocated + bytes) / bytes * 100) / 100, 'x file size',
      { js_allocated_bytes: allocated, blob_bytes: bytes, title: w.title });
    const openRuns = { title: w.title, runs: opens.length };
    print(w.name, 'project_open_restore_ms', round(median(opens.map((o) => o.value.restore))), 'ms', openRuns);
    print(w.name, 'project_open_scene_build_ms', round(median(opens.map((o) => o.value.build))), 'ms', { ...openRuns, cells });
    print(w.name, 'project_open_total_ms', round(median(opens.map((o) => o.value.restore + o.value.build))), 'ms', { ...openRuns, ...timed(opens) });
    print(w.name, 'csv_export_ms', round(median(csv.map((x) => x.value))), 'ms', { ...extra, readings_exported: cells, ...timed(csv) });
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
