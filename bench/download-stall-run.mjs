// Runs under Xvfb: the automation host of each build given, with the real
// page, downloading a large blob the way the page's save fallback does (a
// link with a download name, clicked). From the click until the page hears
// the host's verdict, a loop in the page calls `greet`, which the host
// answers on its main thread, and a page timer ticks: the slowest call is
// how long the main thread was held at most, the longest gap between ticks
// how long the page itself was. Builds take turns in every round, each with
// a fresh host and home, so that all of them share the machine's load.
//   node bench/download-stall-run.mjs [--rounds 3] [--sizes 500,1024] <build dir...>
import { readdirSync, rmSync, statSync, statfsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeHome, removeHome, startHost } from '../tests/host/e2e/webdriver.mjs';
import { describeBuild, distinctLabels, machineLoad, parseArgs, roundOrder, snapshot, spread } from './side-by-side.mjs';

const { options, rest } = parseArgs(process.argv.slice(2), { rounds: '3', sizes: '500,1024' });
const ROUNDS = Math.max(1, Number(options.rounds) || 3);
const SIZES_MIB = String(options.sizes).split(',').map(Number).filter((n) => n > 0);
// Far beyond what the slowest build needs for a gibibyte: a download that
// never ends is reported, not waited for.
const VERDICT_TIMEOUT_MS = 240000;

const builds = distinctLabels(rest.map(describeBuild).filter(Boolean));
const copies = snapshot(builds, (b) => ({ host: b.automationHost }));
process.on('exit', copies.remove);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Set up untimed: the blob (one mebibyte repeated) and the link. Timed: the
// click, until the verdict for this very link arrives. The report stays in
// the page, where the bench collects it once the host has said on its
// standard output that the download ended: no WebDriver request of the
// bench's own goes through the host while it is measured.
const DOWNLOAD = `
  window.__stall = null;
  (async () => {
    const host = window.__HOST__;
    const chunk = new Uint8Array(1024 * 1024);
    for (let i = 0; i < chunk.length; i++) chunk[i] = 32 + (i % 95);
    const blob = new Blob(Array(args[0]).fill(chunk), { type: 'application/octet-stream' });
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = args[1];
    document.body.appendChild(a);
    let verdictAt = 0;
    const verdict = new Promise((ok) => {
      const heard = (e) => {
        if (!e.detail || e.detail.url !== url) return;
        verdictAt = performance.now();
        window.removeEventListener('tarnwell-download', heard);
        ok(e.detail);
      };
      window.addEventListener('tarnwell-download', heard);
    });
    let running = true;
    let t0 = Infinity;
    let lastTick = performance.now();
    let longestGap = 0;
    const ticker = setInterval(() => {
      const now = performance.now();
      if (lastTick >= t0 && !(verdictAt && lastTick > verdictAt)) longestGap = Math.max(longestGap, now - lastTick);
      lastTick = now;
    }, 10);
    let slowestGreet = 0;
    let greets = 0;
    const times = [];
    // Every call made between the click and the verdict counts, to its
    // answer: the one that waits out a stall is answered only after it, and
    // the verdict itself can overtake it.
    const greeting = (async () => {
      while (running) {
        const t = performance.now();
        await host.core.invoke('greet', { name: 'probe' });
        const end = performance.now();
        if (t >= t0 && !(verdictAt && t > verdictAt)) {
          slowestGreet = Math.max(slowestGreet, end - t);
          times.push(end - t);
          greets++;
        }
        await new Promise((ok) => setTimeout(ok, 5));
      }
    })();
    await new Promise((ok) => setTimeout(ok, 300));
    t0 = performance.now();
    lastTick = t0;
    a.click();
    a.remove();
    const detail = await Promise.race([verdict, new Promise((ok) => setTimeout(() => ok(null), args[2]))]);
    const ms = (verdictAt || performance.now()) - t0;
    running = false;
    await greeting;
    clearInterval(ticker);
    URL.revokeObjectURL(url);
    times.sort((x, y) => x - y);
    return {
      detail, ms: Math.round(ms), slowestGreet: Math.round(slowestGreet), longestGap: Math.round(longestGap), greets,
      medianGreet: times.length ? Number(times[times.length >> 1].toFixed(1)) : null,
    };
  })().then((value) => { window.__stall = { ok: true, value }; }, (error) => { window.__stall = { ok: false, error: String(error) }; });
  return true;`;

const reports = (host) => host.output.stdout.split('\n').filter((l) => l.includes('"probe":"download"')).length;

async function downloadOnce(host, home, mib) {
  const before = reports(host);
  const name = `stall-${mib}mib.bin`;
  const started = await host.run(DOWNLOAD, mib, name, VERDICT_TIMEOUT_MS);
  if (!started.ok) return { error: started.error };
  // The host's own report first; the page's verdict comes with it.
  const end = Date.now() + VERDICT_TIMEOUT_MS + 60000;
  while (reports(host) === before && Date.now() < end) await sleep(100);
  let r;
  for (;;) {
    r = await host.run('return window.__stall;');
    if (!r.ok || r.value || Date.now() > end) break;
    await sleep(500);
  }
  const downloads = join(home, 'Downloads');
  const arrived = readdirSync(downloads);
  const sizes = Object.fromEntries(arrived.map((f) => [f, statSync(join(downloads, f)).size]));
  // Each download leaves the disk as it found it.
  for (const f of arrived) rmSync(join(downloads, f), { force: true });
  if (!r.ok) return { error: r.error };
  if (!r.value) {
    const said = host.output.stdout.split('\n').filter((l) => l.includes('"probe":"download"')).slice(before);
    return { error: `no report from the page; the host said ${said.join(' ') || 'nothing'} of the download` };
  }
  if (!r.value.ok) return { error: r.value.error };
  const v = r.value.value;
  if (!v.detail) return { ...v, error: `no verdict within ${VERDICT_TIMEOUT_MS} ms` };
  if (v.detail.outcome !== 'taken') return { ...v, error: `download ${v.detail.outcome}: ${v.detail.reason}` };
  if (sizes[v.detail.name] !== mib * 1024 * 1024) {
    return { ...v, error: `Downloads holds ${JSON.stringify(sizes)}, not ${mib * 1024 * 1024} bytes under ${v.detail.name}` };
  }
  return v;
}

// A build that stages the download before it copies it holds it twice at
// the end; a little more than that must be free where the homes are.
const room = statfsSync(tmpdir());
const needed = 2.5 * Math.max(...SIZES_MIB) * 1024 * 1024;
if (room.bavail * room.bsize < needed) {
  console.error(`download stall bench skipped: ${tmpdir()} has ${Math.round((room.bavail * room.bsize) / 2 ** 20)} MiB free, ${Math.round(needed / 2 ** 20)} needed`);
  process.exit(0);
}

const results = new Map(builds.map((b) => [b, Object.fromEntries(SIZES_MIB.map((s) => [s, []]))]));
const loadBefore = machineLoad();
for (let round = 0; round < ROUNDS; round++) {
  for (const b of roundOrder(builds, round)) {
    // Progress on stderr: stdout holds only the figures.
    console.error(`download stall: round ${round + 1} of ${ROUNDS}, ${b.label}`);
    const home = makeHome();
    let host;
    try {
      host = await startHost(b.files.host, home);
      await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 60000 });
      // The page settles before the first download.
      await sleep(1000);
      for (const mib of SIZES_MIB) {
        const r = await downloadOnce(host, home, mib);
        results.get(b)[mib].push(r);
        if (r.error) console.error(`download stall: ${b.label} ${mib} MiB round ${round + 1}: ${r.error}`);
      }
      await host.closeWindow();
      host = null;
    } catch (e) {
      for (const mib of SIZES_MIB) if (results.get(b)[mib].length <= round) results.get(b)[mib].push({ error: String(e) });
      console.error(`download stall: ${b.label} round ${round + 1}: ${e}`);
    } finally {
      if (host) host.kill();
      removeHome(home);
    }
  }
}
const loadAfter = machineLoad();

const line = (figure, b, value, unit, extra) =>
  console.log(JSON.stringify({ bench: 'download-stall', figure, build: b.label, value, unit, ...extra }));
for (const b of builds) {
  for (const mib of SIZES_MIB) {
    const runs = results.get(b)[mib];
    const ok = runs.filter((r) => !r.error);
    const errors = [...new Set(runs.filter((r) => r.error).map((r) => r.error))];
    const about = { where: 'real host (WebKitGTK under Xvfb)', mib, commit: b.commit, build_dir: b.build, built_at: b.builtAt, ...(errors.length ? { error: errors.join('; '), failed_runs: runs.length - ok.length } : {}) };
    const greet = spread(ok.map((r) => r.slowestGreet), 0);
    line(`download_${mib}mib_slowest_greet`, b, greet.value, 'ms', { ...greet, greets: spread(ok.map((r) => r.greets), 0).value, median_greet_ms: spread(ok.map((r) => r.medianGreet)).value, ...about });
    const gap = spread(ok.map((r) => r.longestGap), 0);
    line(`download_${mib}mib_longest_timer_gap`, b, gap.value, 'ms', { ...gap, ...about });
    const ms = spread(ok.map((r) => r.ms), 0);
    line(`download_${mib}mib_click_to_verdict`, b, ms.value, 'ms', { ...ms, ...about });
  }
}
console.log(JSON.stringify({ bench: 'download-stall', figure: 'machine_load', value: loadAfter.load_1m, unit: 'load', before: loadBefore, after: loadAfter, rounds: ROUNDS }));
