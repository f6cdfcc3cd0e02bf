// Runs under Xvfb: the automation host with the real page. Large reads
// through the host's file service beside a blob fetch of the same bytes in
// the same page, a large write, and a large body sent to `greet`. For each:
// the time the page waits, the peak memory of the host and of WebKit's web
// process, and, meanwhile, the longest gap between two ticks of a page timer
// and the slowest of a loop of `greet` calls.
//   node bench/host-transfer-run.mjs <automation host> [cases...]
// Cases: a number is a read of that many MiB, "write" the large write,
// "greet" the large body to greet; none given: all of them.
import { readFileSync, readdirSync, rmSync, statSync, writeFileSync, openSync, writeSync, closeSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startHost } from '../tests/host/e2e/webdriver.mjs';
import { memoryKiB } from './process-memory.mjs';

const MiB = 1024 * 1024;
const binary = process.argv[2];
const CASES = process.argv.slice(3);
const READ_SIZES = CASES.length ? CASES.filter((c) => /^\d+$/.test(c)).map(Number) : [256, 1024];
const WRITE = !CASES.length || CASES.includes('write');
const GREET = !CASES.length || CASES.includes('greet');
const WRITE_MiB = 2048;
const GREET_BODY_BYTES = 256 * 1000 * 1000;
const SAMPLE_MS = 100;

// One MiB of reading lines, repeated to make every payload: the file on disk
// and the page's blob hold the same bytes.
function chunkText() {
  let s = '';
  for (let i = 0; s.length < MiB; i++) s += `${i},${(i * 7919) % 1000}.${i % 10}\n`;
  return s.slice(0, MiB);
}

function processTable() {
  const rows = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      rows.push({ pid: Number(entry), comm: stat.slice(stat.indexOf('(') + 1, close), ppid: Number(stat.slice(close + 2).split(' ')[1]) });
    } catch {
      // ended while we looked
    }
  }
  return rows;
}

// The host is our child; WebKit's web process is the host's.
function findProcesses() {
  const rows = processTable();
  const host = rows.find((r) => r.ppid === process.pid && r.comm.startsWith('tarnwell'));
  if (!host) throw new Error('host process not found');
  const web = rows.filter((r) => r.ppid === host.pid && r.comm.startsWith('WebKitWebProces'));
  const network = rows.filter((r) => r.ppid === host.pid && r.comm.startsWith('WebKitNetwork'));
  return { host: [host.pid], web: web.map((r) => r.pid), network: network.map((r) => r.pid) };
}


// Peak resident size since the last reset: the kernel's own high-water mark,
// so a peak between two samples is not missed.
function resetPeak(pids) {
  for (const pid of pids) {
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, '5');
    } catch {
      // not ours or gone
    }
  }
}
function peakRssKiB(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      sum += Number(/^VmHWM:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
    } catch {
      // gone
    }
  }
  return sum;
}

// Samples the processes' memory while `work` runs.
async function measured(procs, work) {
  const groups = Object.entries(procs);
  for (const [, pids] of groups) resetPeak(pids);
  const peak = Object.fromEntries(groups.map(([k, pids]) => [k, { ...memoryKiB(pids) }]));
  const before = Object.fromEntries(groups.map(([k, pids]) => [k, memoryKiB(pids)]));
  const sample = () => {
    for (const [k, pids] of groups) {
      const m = memoryKiB(pids);
      peak[k].pss = Math.max(peak[k].pss, m.pss);
      peak[k].rss = Math.max(peak[k].rss, m.rss);
    }
  };
  const timer = setInterval(sample, SAMPLE_MS);
  try {
    const value = await work();
    sample();
    const memory = Object.fromEntries(groups.map(([k, pids]) => [k, {
      peak_rss: Math.max(peak[k].rss, peakRssKiB(pids)), peak_pss: peak[k].pss, before_rss: before[k].rss, before_pss: before[k].pss,
    }]));
    return { value, memory };
  } finally {
    clearInterval(timer);
  }
}

// The page-side frame of every case: runs `setup` untimed, starts the timer
// and the greet loop, runs `body` (which sets `result`), stops them and
// keeps the report in the page, where the bench collects it: a WebDriver
// request that waited for a slow case would time out on its own.
// A read's body calls `used()` once it has the text and before it first
// uses it whole: that first use joins the text into one string in a single
// step, which any consumer of so large a text pays wherever the text came
// from. Stalls are also split at that moment, so that the read's own part
// shows beside the whole.
const PROBED = (setup, body) => `
  window.__transfer = null;
  (async () => {
    const host = window.__HOST__;
    ${setup}
    let running = true;
    let t0 = Infinity;
    let usedAt = Infinity;
    const used = () => { usedAt = performance.now(); };
    const before = (from, to) => Math.max(0, Math.min(to, usedAt) - from);
    let lastTick = performance.now();
    let longestGap = 0;
    let longestGapReading = 0;
    const ticker = setInterval(() => {
      const now = performance.now();
      longestGap = Math.max(longestGap, now - lastTick);
      longestGapReading = Math.max(longestGapReading, before(lastTick, now));
      lastTick = now;
    }, 10);
    let slowestGreet = 0;
    let slowestGreetReading = 0;
    const readingGreets = [];
    let greets = 0;
    const greeting = (async () => {
      while (running) {
        const t = performance.now();
        await host.core.invoke('greet', { name: 'probe' });
        const end = performance.now();
        slowestGreet = Math.max(slowestGreet, end - t);
        slowestGreetReading = Math.max(slowestGreetReading, before(t, end));
        if (end < usedAt && t >= t0) readingGreets.push(end - t);
        greets++;
        await new Promise((ok) => setTimeout(ok, 5));
      }
    })();
    await new Promise((ok) => setTimeout(ok, 200));
    let result;
    t0 = performance.now();
    try {
      ${body}
    } finally {
      var ms = performance.now() - t0;
      running = false;
      await greeting;
      clearInterval(ticker);
    }
    readingGreets.sort((a, b) => a - b);
    return {
      ms: Math.round(ms), longestGap: Math.round(longestGap), slowestGreet: Math.round(slowestGreet), greets, result,
      reading: usedAt === Infinity ? null : {
        ms: Math.round(usedAt - t0), longestGap: Math.round(longestGapReading), slowestGreet: Math.round(slowestGreetReading),
        medianGreet: readingGreets.length ? Math.round(readingGreets[readingGreets.length >> 1]) : null,
        firstUseMs: Math.round(t0 + ms - usedAt),
      },
    };
  })().then((value) => { window.__transfer = { ok: true, value }; }, (error) => { window.__transfer = { ok: false, error: String(error) }; });
  return true;`;

const READ_BY_BLOB = PROBED(`
  const blob = new Blob(Array(args[1]).fill(args[0]), { type: 'text/plain' });
  const url = URL.createObjectURL(blob);`, `
  const text = await (await fetch(url)).text();
  used();
  URL.revokeObjectURL(url);
  result = { length: text.length, same: text.length === args[1] * args[0].length && text.endsWith(args[0].slice(-100)) };`);

const READ_BY_HOST = PROBED('', `
  const text = await host.fs.readTextFile(args[2]);
  used();
  result = { length: text.length, same: text.length === args[1] * args[0].length && text.endsWith(args[0].slice(-100)) };`);

const WRITE_BY_HOST = PROBED(`
  const bytes = new Uint8Array(args[1] * 1024 * 1024).fill(97);`, `
  await host.fs.writeFile(args[2], bytes);
  result = { written: bytes.length };`);

const BODY_TO_GREET = PROBED(`
  const bytes = new Uint8Array(args[1]).fill(97);`, `
  result = await host.core.invoke('greet', bytes).then(() => 'answered', String);`);

// Starts a case in the page and waits for its report there.
async function inPage(host, script, ...args) {
  const started = await host.run(script, ...args);
  if (!started.ok) return started;
  for (;;) {
    await new Promise((ok) => setTimeout(ok, 1000));
    const r = await host.run('return window.__transfer;');
    if (!r.ok) return r;
    if (r.value) return r.value;
  }
}

const home = makeHome();
const lines = [];
const line = (figure, value, unit, extra = {}) => {
  const l = JSON.stringify({ bench: 'host-transfer', figure, value, unit, ...extra });
  lines.push(l);
  console.log(l);
};
let host;
try {
  const chunk = chunkText();
  const paths = new Map();
  for (const size of READ_SIZES) {
    const path = join(home, 'Documents', `readings-${size}.txt`);
    const fd = openSync(path, 'w');
    for (let i = 0; i < size; i++) writeSync(fd, chunk);
    closeSync(fd);
    paths.set(size, path);
  }
  host = await startHost(binary, home);
  await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 900000 });
  const procs = findProcesses();
  const where = { where: 'real host (WebKitGTK under Xvfb)' };

  const report = (name, size, r) => {
    if (!r.value.ok) throw new Error(`${name}: ${r.value.error}`);
    const v = r.value.value;
    const m = r.memory;
    const about = { ...where, mib: size, result: v.result };
    line(`${name}_ms`, v.ms, 'ms', about);
    line(`${name}_host_peak_rss`, m.host.peak_rss, 'KiB', { before: m.host.before_rss, ...about });
    line(`${name}_host_peak_pss`, m.host.peak_pss, 'KiB', { before: m.host.before_pss, ...about });
    line(`${name}_web_peak_rss`, m.web.peak_rss, 'KiB', { before: m.web.before_rss, ...about });
    line(`${name}_web_peak_pss`, m.web.peak_pss, 'KiB', { before: m.web.before_pss, ...about });
    line(`${name}_longest_timer_gap`, v.longestGap, 'ms', about);
    line(`${name}_slowest_greet`, v.slowestGreet, 'ms', { greets: v.greets, ...about });
    if (v.reading) {
      line(`${name}_reading_ms`, v.reading.ms, 'ms', about);
      line(`${name}_reading_longest_timer_gap`, v.reading.longestGap, 'ms', about);
      line(`${name}_reading_slowest_greet`, v.reading.slowestGreet, 'ms', about);
      line(`${name}_reading_median_greet`, v.reading.medianGreet, 'ms', about);
      line(`${name}_first_use_ms`, v.reading.firstUseMs, 'ms', about);
    }
  };

  const chunkArg = chunk;
  for (const size of READ_SIZES) {
    report(`read_${size}mib_blob_fetch`, size, await measured(procs, () => inPage(host, READ_BY_BLOB, chunkArg, size)));
    report(`read_${size}mib_host`, size, await measured(procs, () => inPage(host, READ_BY_HOST, chunkArg, size, paths.get(size))));
    rmSync(paths.get(size));
  }
  if (WRITE) {
    const target = join(home, 'Documents', 'written.bin');
    report(`write_${WRITE_MiB}mib_host`, WRITE_MiB, await measured(procs, () => inPage(host, WRITE_BY_HOST, null, WRITE_MiB, target)));
    const written = statSync(target, { throwIfNoEntry: false });
    line('write_file_size', written ? written.size : 0, 'bytes', where);
    rmSync(target, { force: true });
  }
  if (GREET) {
    report('greet_256mb_body', GREET_BODY_BYTES / MiB, await measured(procs, () => inPage(host, BODY_TO_GREET, null, GREET_BODY_BYTES)));
  }
  await host.closeWindow();
  host = null;
} finally {
  if (host) host.kill();
  removeHome(home);
}
