// Runs under Xvfb: the automation host with the real page. For each workload
// the page's Save button writes the project into Documents through the host
// (the save dialog alone answers with the path) and its Open button reads it
// back through the host and restores it. One JSON line per figure.
// The scene build after the open is the page's and is timed by projects.bench.mjs.
//   node bench/projects-host-run.mjs <automation host> [workload…]
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startHost } from '../tests/host/e2e/webdriver.mjs';
import { WORKLOADS, setUpWorkload } from './project-workloads.mjs';

const binary = process.argv[2];
const only = process.argv.slice(3);
const RUNS = 3;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round = (v) => Math.round(v * 10) / 10;

// Runs in the page: the host's file service wrapped to time its calls, and a
// save dialog that answers with `path`.
const INSTRUMENT = `
  const real = window.__HOST__.fs;
  window.__timing = {};
  window.__HOST__.fs = {
    ...real,
    writeTextFile: async (p, t) => { await real.writeTextFile(p, t); window.__timing.written = performance.now(); },
    readTextFile: (p) => real.readTextFile(p),
  };
  window.__HOST__.dialog = { save: async () => args[0], open: async () => args[0] };
  return true;`;

const SAVE = `
  const btn = document.getElementById('btnSaveProject');
  btn.disabled = false;
  window.__timing = {};
  const t0 = performance.now();
  btn.click();
  await new Promise((ok) => { const poll = () => (window.__timing.written ? ok() : setTimeout(poll, 1)); poll(); });
  return window.__timing.written - t0;`;

// The open's own rebuild is waited for (a new cell mesh) so runs do not
// overlap; the build itself is the same work as in the page benchmark.
const OPEN = `
  document.getElementById('btnLoadProject').click();
  const go = document.querySelector('#projectOpenConfirm .tw-danger-go');
  const before = window._cellInstMesh;
  let restored = 0;
  const log = console.log;
  console.log = (...a) => { if (String(a[0]).startsWith('Project loaded')) restored = performance.now(); log(...a); };
  const t0 = performance.now();
  go.click();
  await new Promise((ok) => { const poll = () => (window._cellInstMesh && window._cellInstMesh !== before ? ok() : setTimeout(poll, 5)); poll(); });
  console.log = log;
  return restored - t0;`;

const home = makeHome();
let host;
try {
  host = await startHost(binary, home);
  const run = async (body, ...args) => {
    const r = await host.run(body, ...args);
    if (!r.ok) throw new Error(r.error);
    return r.value;
  };
  for (const w of WORKLOADS) {
    if (only.length && !only.includes(w.name)) continue;
    const path = join(home, 'Documents', `bench-${w.name}.trnwl`);
    await run(`return (${setUpWorkload.toString()})(args[0]);`, w);
    await run(INSTRUMENT, path);
    const saves = [];
    for (let i = 0; i < RUNS; i++) saves.push(await run(SAVE));
    const opens = [];
    for (let i = 0; i < RUNS; i++) opens.push(await run(OPEN));
    const line = (figure, value, unit, extra = {}) =>
      console.log(JSON.stringify({ bench: 'projects-host', workload: w.name, figure, value, unit, title: w.title, ...extra }));
    line('host_save_ms', round(median(saves)), 'ms', { runs: RUNS, note: 'Save click to the host\'s write done' });
    line('host_file_size', statSync(path).size, 'bytes');
    line('host_open_restore_ms', round(median(opens)), 'ms', { runs: RUNS, note: 'Open Anyway to the restore done: the host\'s read, then read, check and restore' });
  }
  await host.closeWindow();
  host = null;
} finally {
  if (host) host.kill();
  removeHome(home);
}
