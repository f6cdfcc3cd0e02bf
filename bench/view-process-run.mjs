// Counts how often the web view's page process ends by itself while the
// real window is driven the way an operator works it, under software GL.
// Several windows run at once, each in its own home, and each is driven round after round: the page loaded again, the demo
// stack, an orbit, six zooms, the heatmap opened and closed, a kiln of twelve
// stacks with value labels, another orbit and four PNG-style copies of the 3D
// view (each rendered at twice the view's size and encoded), with the window
// closed and started again every second round. Every arm (a set of
// environment variables for the host, on one of the builds named) runs its
// windows at the same time as every other arm, so that all of them see the
// same machine.
//
// Ends are counted from the host's own record (its "view-ended" probe and
// its standard-error line) and, where the kernel log is readable, from the
// kernel's segfault lines, each laid at the arm whose page process held the
// thread that faulted. Each round also reads the 3D view back from the
// window's picture, so an arm that stops the ends by not drawing shows it.
//   node bench/view-process-run.mjs [--minutes M] [--windows N] [--stress N]
//     [--own-displays yes] [--variants as-built@0,cpu-rendering@1,…] <build dir>...
// A variant with "@i" runs on the i-th build named only; without it, on
// every build.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { basename } from 'node:path';
import { loadavg } from 'node:os';
import { makeHome, removeHome, startHost } from '../tests/host/e2e/webdriver.mjs';
import { pngPixels } from '../tests/host/e2e/picture.mjs';
import { describeBuild, distinctLabels, machineLoad, parseArgs, snapshot } from './side-by-side.mjs';
import { build as buildScene, focusLabels, setUp } from './scene-workload.mjs';
import { VIEW_SETTINGS } from './view-settings.mjs';

const { options, rest } = parseArgs(process.argv.slice(2), { minutes: '10', windows: '8', stress: '0', variants: 'as-built,compositing-on' });
const builds = distinctLabels((rest.length ? rest : ['build']).map((d) => {
  const b = describeBuild(d);
  if (!b || !existsSync(b.automationHost)) throw new Error(`no automation host in ${d}`);
  return b;
}));
const copies = snapshot(builds, (b) => ({ host: b.automationHost }));
const arms = options.variants.split(',').flatMap((spec) => {
  const [variant, at] = spec.split('@');
  if (!VIEW_SETTINGS[variant]) throw new Error(`unknown variant ${variant}; known: ${Object.keys(VIEW_SETTINGS).join(', ')}`);
  const on = at === undefined ? builds : [builds[Number(at)]];
  if (on.some((b) => !b)) throw new Error(`no build ${at} for ${spec}`);
  return on.map((build) => ({ build, variant, name: `${variant}${builds.length > 1 ? `@${build.tree}` : ''}` }));
});
if (new Set(arms.map((a) => a.name)).size !== arms.length) throw new Error('an arm is named twice');
const minutes = Number(options.minutes);
const windowsPerArm = Number(options.windows);
const workers = Number(options.stress);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const inPage = (fn) => `return (${fn.toString()})(...args);`;

// The X server of one window: the display the bench runs on, shared by
// every window as on one desktop (the server's one thread then paces all
// their frames), or with --own-displays yes an Xvfb of the window's own.
function startXvfb() {
  if (options['own-displays'] !== 'yes') {
    if (!process.env.DISPLAY) throw new Error('no DISPLAY: run under xvfb-run, or with --own-displays yes');
    return Promise.resolve({ display: process.env.DISPLAY, stop: () => {} });
  }
  return new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-noreset', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let text = '';
    const timer = setTimeout(() => { x.kill('SIGKILL'); reject(new Error('Xvfb gave no display within 20 s')); }, 20000);
    x.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve({ display: `:${text.trim()}`, stop: () => x.kill('SIGTERM') });
      }
    });
    x.on('error', reject);
  });
}

// The threads of the page processes of the given hosts, by host pid, from
// one pass over /proc: the kernel's segfault line names the thread that
// faulted, not its process.
function pageThreads(hostPids) {
  const found = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!hostPids.has(ppid) || !comm.startsWith('WebKitWebProces')) continue;
      found.set(ppid, [...(found.get(ppid) ?? []), ...readdirSync(`/proc/${entry}/task`).map(Number)]);
    } catch {
      // ended while we looked
    }
  }
  return found;
}

// The kernel's log with wall-clock times, or null when it cannot be read.
function kernelLog() {
  const r = spawnSync('dmesg', ['--time-format', 'iso'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  return r.status === 0 ? r.stdout.split('\n') : null;
}
// "SkiaGPUWorker[1234]: segfault at 7f… ip … error 4 in swrast_dri.so[…]"
const SEGFAULT = /^(\S+) (.+?)\[(\d+)\]: segfault at .* in (\S+?)\[/;
// A page process the kernel ended for want of memory is no crash of ours.
const OOM_KILL = /^(\S+) .*Killed process (\d+) \((.*?)\)/;

async function until(host, body, what, timeoutMs = 60000) {
  const ok = await host.waitFor(async () => (await host.run(body)).value === true, timeoutMs);
  if (!ok) throw new Error(`${what} within ${timeoutMs} ms`);
}

async function actions(host, list) {
  const r = await host.request('POST', `/session/${host.sessionId}/actions`, { actions: list });
  if (r.value !== null) throw new Error(`actions: ${JSON.stringify(r.value).slice(0, 200)}`);
}

// A drag across the 3D view with the primary button, as real input.
const orbit = (host, steps) => actions(host, [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
  { type: 'pointerMove', x: 500, y: 450, origin: 'viewport' }, { type: 'pointerDown', button: 0 },
  ...Array.from({ length: steps }, (_, i) => ({ type: 'pointerMove', x: 500 + (i + 1) * 15, y: 450 + ((i + 1) % 5) * 8, origin: 'viewport', duration: 50 })),
  { type: 'pointerUp', button: 0 },
] }]);

// Six wheel steps over the 3D view, in then out, each followed by a frame.
async function zooms(host) {
  for (let i = 0; i < 6; i++) {
    await actions(host, [{ type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', x: 600, y: 450, deltaX: 0, deltaY: i < 3 ? -120 : 120, origin: 'viewport' }] }]);
    await host.run('await new Promise((r) => requestAnimationFrame(() => r())); return true;');
  }
}

// Runs in the page: the PNG export's picture, taken `n` times: a render at
// twice the view's size, the canvas encoded, the size put back.
async function pngCopies(n) {
  const { renderer, scene, camera } = window;
  const vp = document.getElementById('vp');
  const W = vp.clientWidth, H = vp.clientHeight;
  let bytes = 0;
  for (let i = 0; i < n; i++) {
    renderer.setSize(2 * W, 2 * H, false);
    let blob;
    try {
      renderer.render(scene, camera);
      blob = new Promise((resolve) => renderer.domElement.toBlob(resolve, 'image/png'));
    } finally {
      renderer.setSize(W, H, false);
    }
    bytes += (await blob)?.size ?? 0;
    await new Promise((r) => requestAnimationFrame(() => r()));
  }
  return bytes;
}

// Share of the 3D view's middle that shows a coloured cell in the window's
// picture: the view's clear colour and its grey floor and labels are not.
async function drawnShare(host) {
  const rect = await host.run(`const r = document.getElementById('c').getBoundingClientRect();
    return { x: r.x * devicePixelRatio, y: r.y * devicePixelRatio, w: r.width * devicePixelRatio, h: r.height * devicePixelRatio };`);
  const shot = await host.request('GET', `/session/${host.sessionId}/screenshot`);
  if (!rect.ok || typeof shot.value !== 'string') return null;
  const { width, channels, pixels } = pngPixels(Buffer.from(shot.value, 'base64'));
  const { x, y, w, h } = rect.value;
  let coloured = 0, all = 0;
  for (let py = Math.round(y + h * 0.3); py < y + h * 0.7; py += 2) {
    for (let px = Math.round(x + w * 0.3); px < x + w * 0.7; px += 2) {
      const i = (py * width + px) * channels;
      const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
      if (Math.max(r, g, b) - Math.min(r, g, b) > 40) coloured++;
      all++;
    }
  }
  return all ? coloured / all : null;
}

const ready = `
  const splash = document.getElementById('vcSplash');
  if (typeof window.S !== 'function' || !window.renderer) return false;
  if (!splash) return true;
  if (!splash.classList.contains('hidden') && !splash.classList.contains('fade-out')) splash.click();
  return splash.style.display === 'none' || splash.classList.contains('hidden');`;

const page = async (host, fn, ...args) => {
  const r = await host.run(inPage(fn), ...args);
  if (!r.ok) throw new Error(r.error);
  return r.value;
};

const STEPS = [
  ['reload', async (host) => {
    await host.request('POST', `/session/${host.sessionId}/refresh`, {});
    await until(host, ready, 'the page did not come back');
  }],
  ['demo', async (host) => {
    await host.run(`document.getElementById('btnDemo').click(); return true;`);
    await until(host, 'return window.S().data.length === 480 && !!window._cellInstMesh;', 'the demo data did not load');
  }],
  ['orbit', (host) => orbit(host, 20)],
  ['zooms', zooms],
  ['heatmap', async (host) => {
    await host.run('window.openHeatmap(0); return true;');
    await until(host, `return document.getElementById('heatPanel').classList.contains('open');`, 'the heatmap did not open');
    await host.click('#heatClose');
    await until(host, `return !document.getElementById('heatPanel').classList.contains('open');`, 'the heatmap did not close');
  }],
  ['kiln', async (host) => {
    await page(host, setUp, { stacks: 12, dims: [10, 8, 6] });
    await page(host, buildScene);
    await page(host, focusLabels);
    await host.run('await new Promise((r) => requestAnimationFrame(() => r())); return true;');
  }],
  ['orbit-kiln', (host) => orbit(host, 10)],
  ['png', (host) => page(host, pngCopies, 4)],
];

// One window of an arm, driven until the deadline. Its record gains the
// window's open time, its rounds and what cut any of them short.
async function driveWindow(arm, record, deadline, watch) {
  const home = makeHome();
  const x = await startXvfb();
  let host = null;
  let openedAt = 0;
  const start = async () => {
    host = await startHost(arm.build.files.host, home, {
      env: { DISPLAY: x.display, LIBGL_ALWAYS_SOFTWARE: '1', ...VIEW_SETTINGS[arm.variant] },
    });
    await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 120000 });
    openedAt = Date.now();
    watch.add(host, arm);
  };
  const stop = async () => {
    if (!host) return;
    const h = host;
    host = null;
    try {
      await h.closeWindow();
    } catch {
      // a window whose page just ended may not take the close
    }
    h.kill();
    record.ms += Date.now() - openedAt;
    watch.settle(h);
  };
  try {
    for (let n = 0; Date.now() < deadline; n++) {
      try {
        if (host && n % 2 === 0) await stop();
        if (!host) await start();
        const ends = watch.ends(host);
        for (const [name, step] of STEPS) {
          if (Date.now() >= deadline) break;
          await step(host);
          if (watch.ends(host) > ends) break;
          if (name === 'kiln') {
            const share = await drawnShare(host);
            record.readbacks++;
            if (share !== null && share > 0.05) record.drawn++;
          }
        }
        record.rounds++;
        console.error(JSON.stringify({ arm: arm.name, round: n, ends: watch.ends(host), at: new Date().toISOString().slice(11, 19) }));
      } catch (e) {
        record.cut.push(String(e.message || e).slice(0, 160));
        await sleep(1000);
      }
      // A session deleted by an end needs a new driver; a host that took no
      // new session is closed and started again next round.
      if (host && watch.endedSinceSession(host)) {
        try {
          await host.reconnect();
          watch.sessionRenewed(host);
        } catch {
          await stop();
        }
      }
    }
  } finally {
    await stop();
    x.stop();
    removeHome(home);
  }
}

// Every host's end records, read from its output as they come, and which
// arm each page thread belongs to.
function makeWatch() {
  const hosts = new Map();
  const threads = new Map();
  const endLines = (h) => h.output.stdout.split('\n').filter((l) => l.includes('"probe":"view-ended"'));
  const stderrLines = (h) => h.output.stderr.split('\n').filter((l) => l.includes("the view's page process ended"));
  const look = () => {
    const byHost = pageThreads(new Set([...hosts.keys()].map((h) => h.pid)));
    for (const [h, w] of hosts) {
      for (const tid of byHost.get(h.pid) ?? []) threads.set(tid, w.arm.name);
      const n = endLines(h).length;
      while (w.times.length < n) w.times.push(Date.now());
    }
  };
  const timer = setInterval(look, 2000);
  const done = [];
  return {
    add: (h, arm) => hosts.set(h, { arm, times: [], renewed: 0 }),
    ends: (h) => endLines(h).length,
    endedSinceSession: (h) => endLines(h).length > hosts.get(h).renewed,
    sessionRenewed: (h) => { hosts.get(h).renewed = endLines(h).length; },
    settle: (h) => {
      look();
      const w = hosts.get(h);
      hosts.delete(h);
      done.push({ arm: w.arm.name, probes: endLines(h).map((l) => JSON.parse(l)), stderr: stderrLines(h).length, times: w.times });
    },
    stop: () => clearInterval(timer),
    threads,
    done,
  };
}

const stress = workers > 0
  ? spawn('stress', ['-c', String(workers), '-t', `${Math.ceil(minutes * 60 + 600)}s`], { stdio: 'ignore', detached: true })
  : null;
const watch = makeWatch();
const loads = [];
const loadTimer = setInterval(() => loads.push(loadavg()[0]), 15000);
const before = kernelLog();
const startedAt = new Date();
try {
  const records = new Map(arms.map((a) => [a.name, Array.from({ length: windowsPerArm }, () => ({ ms: 0, rounds: 0, readbacks: 0, drawn: 0, cut: [] }))]));
  const deadline = Date.now() + minutes * 60000;
  const first = machineLoad();
  // Windows start a little apart, so that forty page loads do not meet.
  await Promise.all(arms.flatMap((arm, a) => records.get(arm.name).map(async (rec, w) => {
    await sleep((w * arms.length + a) * 1500);
    await driveWindow(arm, rec, deadline, watch);
  })));
  watch.stop();
  const after = kernelLog();
  const since = (re) => (after ? after.slice(Math.max(0, (before?.length ?? 0) - 50)).filter((l) => {
    const m = re.exec(l);
    return m && new Date(m[1]) >= startedAt;
  }) : null);
  const kernelNew = since(SEGFAULT);
  const oomBy = new Map();
  for (const l of since(OOM_KILL) ?? []) {
    const arm = watch.threads.get(Number(OOM_KILL.exec(l)[2])) ?? 'unknown';
    oomBy.set(arm, (oomBy.get(arm) ?? 0) + 1);
  }
  const kernelBy = new Map();
  for (const l of kernelNew ?? []) {
    const [, time, thread, tid, lib] = SEGFAULT.exec(l);
    const arm = watch.threads.get(Number(tid)) ?? 'unknown';
    const list = kernelBy.get(arm) ?? [];
    list.push({ time, thread, lib });
    kernelBy.set(arm, list);
  }
  const range = loads.length ? { load_min: +Math.min(...loads).toFixed(1), load_max: +Math.max(...loads).toFixed(1) } : {};
  for (const arm of arms) {
    const recs = records.get(arm.name);
    const ended = watch.done.filter((d) => d.arm === arm.name);
    const probes = ended.flatMap((d) => d.probes);
    const windowMinutes = recs.reduce((s, r) => s + r.ms, 0) / 60000;
    const kernel = kernelBy.get(arm.name) ?? [];
    const tag = {
      variant: arm.variant, env: VIEW_SETTINGS[arm.variant], build: arm.build.label, folder: basename(arm.build.build),
      windows: windowsPerArm, window_minutes: +windowMinutes.toFixed(1), rounds: recs.reduce((s, r) => s + r.rounds, 0),
      host_stderr_lines: ended.reduce((s, d) => s + d.stderr, 0),
      reasons: [...new Set(probes.map((p) => p.reason))],
      kernel_segfaults: kernelNew ? kernel.length : 'kernel log not readable',
      kernel_swrast: kernelNew ? kernel.filter((k) => k.lib === 'swrast_dri.so').length : null,
      kernel_threads: kernel.map((k) => `${k.thread} in ${k.lib}`),
      kernel_oom_kills: kernelNew ? oomBy.get(arm.name) ?? 0 : null,
      drawn: `${recs.reduce((s, r) => s + r.drawn, 0)} of ${recs.reduce((s, r) => s + r.readbacks, 0)} read-backs`,
      cut_short: recs.flatMap((r) => r.cut).slice(0, 4),
      ...range, load_at_start: first.load_1m, cpus: first.cpus, stress_workers: workers, gl: `LIBGL_ALWAYS_SOFTWARE=1, ${options['own-displays'] === 'yes' ? 'an Xvfb for each window' : 'one Xvfb for all windows'}`,
    };
    console.log(JSON.stringify({ bench: 'view-process', figure: `page_process_ends_${arm.name}`, value: probes.length, unit: 'ends', ...tag }));
    console.log(JSON.stringify({ bench: 'view-process', figure: `page_process_ends_per_window_hour_${arm.name}`,
      value: windowMinutes ? +(probes.length / (windowMinutes / 60)).toFixed(2) : null, unit: 'ends/h', variant: arm.variant, window_minutes: +windowMinutes.toFixed(1), ...range }));
  }
  if (kernelBy.has('unknown')) console.log(JSON.stringify({ bench: 'view-process', figure: 'kernel_segfaults_of_no_arm', value: kernelBy.get('unknown').length, unit: 'lines', lines: kernelBy.get('unknown') }));
} finally {
  clearInterval(loadTimer);
  watch.stop();
  copies.remove();
  if (stress) {
    try {
      process.kill(-stress.pid, 'SIGTERM');
    } catch {
      // stress already ended on its own time limit
    }
  }
}
