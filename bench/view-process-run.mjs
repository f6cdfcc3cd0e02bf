// Runs under Xvfb: the real window driven through what an operator does,
// round after round for a fixed time, with software GL and every processor
// kept busy by `stress`, and counts how often the web view's page process
// ends, from the host's own record (its "view-ended" lines). Each round is a
// first start in a fresh home: the terms gate and Accept, the page loaded
// again as a returning operator's, the demo stack, an orbit, a PNG and a CSV
// export through the save dialog, a readings file of 1,000,000 rows (which
// the page shows as its largest scene), another orbit, and the window
// closed. A round cut short by an end, or by a step that did not finish,
// counts as far as it got; the next starts afresh. Each settings variant is
// a set of environment variables for the host (the engine reads them in its
// page process). Every build named runs every variant; they take turns, a
// round each, so that all of them see the same machine.
//   node bench/view-process-run.mjs [--minutes M] [--stress N] [--variants a,b] <build dir>...
import { spawn } from 'node:child_process';
import { cpus } from 'node:os';
import { existsSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { makeHome, removeHome, startHost } from '../tests/host/e2e/webdriver.mjs';
import { answerFileDialog } from '../tests/host/e2e/x11.mjs';
import { describeBuild, distinctLabels, machineLoad, parseArgs, snapshot } from './side-by-side.mjs';
import { VIEW_SETTINGS as VARIANTS } from './view-settings.mjs';

const { options, rest } = parseArgs(process.argv.slice(2), { minutes: '5', stress: String(cpus().length), variants: 'as-built' });
const builds = distinctLabels((rest.length ? rest : ['build']).map((d) => {
  const b = describeBuild(d);
  if (!b || !existsSync(b.automationHost)) throw new Error(`no automation host in ${d}`);
  return b;
}));
const copies = snapshot(builds, (b) => ({ host: b.automationHost }));
const variants = options.variants.split(',');
for (const v of variants) if (!VARIANTS[v]) throw new Error(`unknown variant ${v}; known: ${Object.keys(VARIANTS).join(', ')}`);
const runs = builds.flatMap((build) => variants.map((variant) => ({ build, variant, name: `${variant}${builds.length > 1 ? `@${basename(build.build)}` : ''}` })));
const minutes = Number(options.minutes);
const workers = Number(options.stress);
const STEP_MS = 180000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// 100 bars of 100 rows of 100 positions, with coordinate columns.
function largeReadings() {
  const lines = ['Layer,Row,Position,Value'];
  for (let l = 1; l <= 100; l++) for (let r = 1; r <= 100; r++) for (let p = 1; p <= 100; p++) {
    lines.push(`${l},${r},${p},${(8 + l * 0.2 + r * 0.03 + p * 0.01).toFixed(1)}`);
  }
  return lines.join('\n') + '\n';
}
const LARGE = largeReadings();

async function until(host, body, what, timeoutMs = 30000) {
  const ok = await host.waitFor(async () => (await host.run(body)).value === true, timeoutMs);
  if (!ok) throw new Error(`${what} within ${timeoutMs} ms`);
}

// A drag across the 3D view with the primary button, as real input, in
// `steps` moves (each waits for the view to take it, which on a large scene
// under software GL is a frame or more).
async function orbit(host, steps) {
  const moves = [];
  for (let i = 1; i <= steps; i++) moves.push({ type: 'pointerMove', x: 500 + i * 15, y: 450 + (i % 5) * 8, origin: 'viewport', duration: 50 });
  const r = await host.request('POST', `/session/${host.sessionId}/actions`, {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', x: 500, y: 450, origin: 'viewport' }, { type: 'pointerDown', button: 0 }, ...moves, { type: 'pointerUp', button: 0 },
    ] }],
  });
  if (r.value !== null) throw new Error(`orbit: ${JSON.stringify(r.value)}`);
}

async function exportThrough(host, home, id, title, name) {
  const path = join(home, 'Documents', name);
  await until(host, `return !document.getElementById('${id}').disabled;`, `${id} stayed disabled`);
  await host.run(`document.getElementById('${id}').click(); return true;`);
  await answerFileDialog(title, path);
  const end = Date.now() + 60000;
  while (!existsSync(path) && Date.now() < end) await sleep(200);
  if (!existsSync(path)) throw new Error(`${name} was not written`);
}

const STEPS = [
  ['terms', async (host) => {
    await until(host, `const m = document.getElementById('eulaModal'); return !!m && getComputedStyle(m).display !== 'none';`, 'no terms gate');
    await host.click('#eulaAccept');
    await until(host, `return localStorage.getItem('tarnwell_eula_accepted_v3') === '1';`, 'the terms were not accepted');
    await host.run(`localStorage.setItem('trnwl_kiln_walk_configured', '1'); localStorage.setItem('tarnwell_settings_seen_v3', '1'); return true;`);
    await host.request('POST', `/session/${host.sessionId}/refresh`, {});
    await until(host, `
      const splash = document.getElementById('vcSplash');
      if (!splash) return true;
      if (!splash.classList.contains('hidden') && !splash.classList.contains('fade-out')) splash.click();
      return splash.style.display === 'none';`, 'the splash stayed up');
  }],
  ['demo', async (host) => {
    await host.run(`document.getElementById('btnDemo').click(); return true;`);
    await until(host, 'return window.S().data.length === 480 && !!window._cellInstMesh;', 'the demo data did not load');
  }],
  ['orbit', (host) => orbit(host, 20)],
  ['png', (host, home, round) => exportThrough(host, home, 'btnPNG', 'Save PNG Export', `round ${round}.png`)],
  ['csv', (host, home, round) => exportThrough(host, home, 'btnCSV', 'Save CSV Export', `round ${round}.csv`)],
  ['large-load', async (host, home) => {
    const path = join(home, 'Documents', 'million.csv');
    writeFileSync(path, LARGE);
    const r = await host.run(`
      const text = await window.__HOST__.fs.readTextFile(args[0]);
      const input = document.getElementById('csvFile');
      const dt = new DataTransfer();
      dt.items.add(new File([text], 'million.csv', { type: 'text/csv' }));
      input.files = dt.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      return text.length;`, path);
    if (!r.ok) throw new Error(r.error);
    await until(host, 'return window.S().data.length === 1000000 && window._cellInstMesh?.count > 480;', 'the large file did not load', STEP_MS);
  }],
  ['orbit-large', (host) => orbit(host, 3)],
];

const probes = (host, name) => host.output.stdout.split('\n').filter((l) => l.includes(`"probe":"${name}"`));

async function round({ build, variant, name }, n) {
  const home = makeHome();
  const out = { run: name, ends: 0, reasons: [], reached: null, failed: null, ms: {} };
  let host = null;
  try {
    host = await startHost(build.files.host, home, {
      fresh: true,
      env: { LIBGL_ALWAYS_SOFTWARE: '1', ...VARIANTS[variant] },
    });
    for (const [name, step] of STEPS) {
      const t0 = Date.now();
      await step(host, home, n);
      out.ms[name] = Date.now() - t0;
      out.reached = name;
      if (probes(host, 'view-ended').length) break;
    }
    if (!probes(host, 'view-ended').length) await host.closeWindow();
  } catch (e) {
    out.failed = String(e.message || e).slice(0, 300);
  } finally {
    if (host) {
      out.ends = probes(host, 'view-ended').length;
      out.reasons = probes(host, 'view-ended').map((l) => JSON.parse(l).reason);
      host.kill();
    }
    removeHome(home);
  }
  return out;
}

const stress = spawn('stress', ['-c', String(workers), '-t', `${Math.ceil(minutes * runs.length * 60 + 600)}s`], { stdio: 'ignore', detached: true });
const results = new Map(runs.map((r) => [r.name, { run: r, rounds: [], ms: 0 }]));
try {
  await sleep(2000);
  const load = machineLoad();
  const end = Date.now() + minutes * runs.length * 60000;
  for (let n = 0; Date.now() < end; n++) {
    for (const run of runs) {
      const t0 = Date.now();
      const r = await round(run, n);
      const rec = results.get(run.name);
      rec.ms += Date.now() - t0;
      rec.rounds.push(r);
      console.error(JSON.stringify({ round: n, ...r }));
    }
  }
  for (const [v, rec] of results) {
    const ends = rec.rounds.reduce((s, r) => s + r.ends, 0);
    const tag = {
      variant: rec.run.variant, env: VARIANTS[rec.run.variant], build: rec.run.build.label, folder: basename(rec.run.build.build), minutes: +(rec.ms / 60000).toFixed(1), rounds: rec.rounds.length,
      whole_rounds: rec.rounds.filter((r) => r.reached === STEPS.at(-1)[0] && !r.failed).length,
      cut_short: rec.rounds.filter((r) => r.failed).map((r) => r.failed).slice(0, 5),
      stress_workers: workers, ...load, gl: 'LIBGL_ALWAYS_SOFTWARE=1 under Xvfb',
    };
    console.log(JSON.stringify({ bench: 'view-process', figure: `page_process_ends_${v}`, value: ends, unit: 'ends', ...tag }));
    console.log(JSON.stringify({ bench: 'view-process', figure: `page_process_ends_per_hour_${v}`, value: +(ends / (rec.ms / 3600000)).toFixed(1), unit: 'ends/h', variant: rec.run.variant, folder: basename(rec.run.build.build) }));
  }
} finally {
  copies.remove();
  try {
    process.kill(-stress.pid, 'SIGTERM');
  } catch {
    // stress already ended on its own time limit
  }
}
