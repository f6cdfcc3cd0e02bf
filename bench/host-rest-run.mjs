// Runs under Xvfb: the automation host of each build given, with the real
// page. Once the page has loaded, and again after a burst of writes from it
// (300 appends to one file sent at once, and 40 writes of files of their
// own) and a few seconds of rest, the host's threads and resident memory,
// and those of WebKit's web and network processes beside it. Builds take
// turns in every round, each with a fresh host and home.
//   node bench/host-rest-run.mjs [--rounds 3] [--appends 300] [--files 40] <build dir...>
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startHost } from '../tests/host/e2e/webdriver.mjs';
import { describeBuild, distinctLabels, machineLoad, parseArgs, roundOrder, snapshot, spread } from './side-by-side.mjs';

const { options, rest } = parseArgs(process.argv.slice(2), { rounds: '3', appends: '300', files: '40' });
const ROUNDS = Math.max(1, Number(options.rounds) || 3);
const APPENDS = Number(options.appends) || 300;
const FILES = Number(options.files) || 40;
// A fixed rest: what the host keeps once its work is done, not what it
// gives back within some bound.
const REST_MS = 3000;

const builds = distinctLabels(rest.map(describeBuild).filter(Boolean));
const copies = snapshot(builds, (b) => ({ host: b.automationHost }));
process.on('exit', copies.remove);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function stat(pid) {
  const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const close = s.lastIndexOf(')');
  return { pid, comm: s.slice(s.indexOf('(') + 1, close), ppid: Number(s.slice(close + 2).split(' ')[1]) };
}

function processTable() {
  const rows = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      rows.push(stat(Number(entry)));
    } catch {
      // ended while we looked
    }
  }
  return rows;
}

// Threads and resident size (KiB) from /proc/<pid>/status, summed over
// `pids`; a process already gone counts nothing.
function status(pids) {
  let threads = 0;
  let rss = 0;
  for (const pid of pids) {
    try {
      const text = readFileSync(`/proc/${pid}/status`, 'utf8');
      threads += Number(/^Threads:\s+(\d+)/m.exec(text)[1]);
      rss += Number(/^VmRSS:\s+(\d+)/m.exec(text)[1]);
    } catch {
      // gone
    }
  }
  return { threads, rss };
}

// The host is the bench's child; WebKit's processes are the host's.
function processes(hostPid) {
  const kids = processTable().filter((r) => r.ppid === hostPid);
  return {
    host: [hostPid],
    web: kids.filter((r) => r.comm.startsWith('WebKitWebProces')).map((r) => r.pid),
    network: kids.filter((r) => r.comm.startsWith('WebKitNetwork')).map((r) => r.pid),
  };
}

const usage = (procs) => Object.fromEntries(Object.entries(procs).map(([k, pids]) => [k, status(pids)]));

// Every write sent before the first answer comes, then all answers awaited.
const BURST = `
  const host = window.__HOST__;
  const [target, folder, appends, files] = args;
  const t0 = performance.now();
  const writes = [];
  for (let i = 0; i < appends; i++) writes.push(host.fs.writeTextFile(target, 'reading ' + i + '\\n', { append: true }));
  for (let i = 0; i < files; i++) writes.push(host.fs.writeTextFile(folder + '/file-' + i + '.txt', 'file ' + i + '\\n'));
  const settled = await Promise.allSettled(writes);
  const refused = settled.filter((s) => s.status === 'rejected').map((s) => String(s.reason));
  return { ms: Math.round(performance.now() - t0), refused: refused.length, reasons: [...new Set(refused)].slice(0, 3) };`;

// What the burst should have left: every append once, every file whole.
function checkFiles(target, folder, burst) {
  const problems = [];
  if (burst.refused) problems.push(`${burst.refused} writes refused: ${burst.reasons.join(' | ')}`);
  let lines = [];
  try {
    lines = readFileSync(target, 'utf8').split('\n').filter(Boolean);
  } catch (e) {
    problems.push(`no appended file: ${e.code}`);
  }
  const seen = new Set(lines);
  const missing = [];
  for (let i = 0; i < APPENDS; i++) if (!seen.has(`reading ${i}`)) missing.push(i);
  if (missing.length || lines.length !== APPENDS) problems.push(`the appended file holds ${lines.length} lines, ${missing.length} appends missing`);
  let wrong = 0;
  for (let i = 0; i < FILES; i++) {
    try {
      if (readFileSync(join(folder, `file-${i}.txt`), 'utf8') !== `file ${i}\n`) wrong++;
    } catch {
      wrong++;
    }
  }
  if (wrong) problems.push(`${wrong} of the ${FILES} files missing or wrong`);
  return problems.join('; ');
}

const results = new Map(builds.map((b) => [b, []]));
const loadBefore = machineLoad();
for (let round = 0; round < ROUNDS; round++) {
  for (const b of roundOrder(builds, round)) {
    // Progress on stderr: stdout holds only the figures.
    console.error(`host rest: round ${round + 1} of ${ROUNDS}, ${b.label}`);
    const home = makeHome();
    let host;
    try {
      host = await startHost(b.files.host, home);
      await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 300000 });
      await sleep(REST_MS);
      const procs = processes(host.pid);
      const loaded = usage(procs);
      const target = join(home, 'Documents', 'readings.txt');
      const folder = join(home, 'Documents');
      const r = await host.run(BURST, target, folder, APPENDS, FILES);
      if (!r.ok) throw new Error(`burst failed: ${r.error}`);
      await sleep(REST_MS);
      const rested = usage(processes(host.pid));
      results.get(b).push({ loaded, rested, burst: r.value, error: checkFiles(target, folder, r.value) || undefined });
      await host.closeWindow();
      host = null;
    } catch (e) {
      if (results.get(b).length <= round) results.get(b).push({ error: String(e) });
      console.error(`host rest: ${b.label} round ${round + 1}: ${e}`);
    } finally {
      if (host) host.kill();
      removeHome(home);
    }
  }
}
const loadAfter = machineLoad();

const line = (figure, b, value, unit, extra) =>
  console.log(JSON.stringify({ bench: 'host-rest', figure, build: b.label, value, unit, ...extra }));
for (const b of builds) {
  const runs = results.get(b);
  const ok = runs.filter((r) => r.rested);
  const errors = [...new Set(runs.filter((r) => r.error).map((r) => r.error))];
  const about = {
    where: 'real host (WebKitGTK under Xvfb)', appends: APPENDS, files: FILES, rest_ms: REST_MS, commit: b.commit, build_dir: b.build, built_at: b.builtAt,
    ...(errors.length ? { error: errors.join('; '), runs_with_error: runs.filter((r) => r.error).length } : {}),
  };
  for (const [when, key] of [['loaded', 'loaded'], ['after_writes', 'rested']]) {
    for (const proc of ['host', 'web', 'network']) {
      const threads = spread(ok.map((r) => r[key][proc].threads), 0);
      const rss = spread(ok.map((r) => r[key][proc].rss), 0);
      line(`${proc}_threads_${when}`, b, threads.value, 'threads', { ...threads, ...about });
      line(`${proc}_rss_${when}`, b, rss.value, 'KiB', { ...rss, mib: rss.value === null ? null : Number((rss.value / 1024).toFixed(1)), ...about });
    }
  }
  const burst = spread(ok.map((r) => r.burst.ms), 0);
  line('write_burst', b, burst.value, 'ms', { ...burst, refused: spread(ok.map((r) => r.burst.refused), 0).value, ...about });
}
console.log(JSON.stringify({ bench: 'host-rest', figure: 'machine_load', value: loadAfter.load_1m, unit: 'load', before: loadBefore, after: loadAfter, rounds: ROUNDS }));
