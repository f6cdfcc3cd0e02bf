// The host's own writes, in-process and with no window: host-writes.cc
// calls write_file_bytes from several threads on one file, as the workers do
// under a burst of writes from the page. Built once per build given, from
// that build's source tree (its headers) and static libraries, so builds of
// different commits run the same program side by side, taking turns in
// every round.
//   node bench/host-writes.bench.mjs [--rounds 5] [--base <build>] [build dir...]
// No build dir given: ../build, or nothing (skipped) when it is missing.
// Ratios are of each build against the base: --base, else the last given.
// Per case and build: wall time of all writes, the mean and the median
// latency of one, and when the first thread was done (a turn that goes to
// whoever asks again first lets one thread finish early and lowers the
// median while the others wait; the mean follows from the wall time);
// the futex calls of 300 appends (strace -c, four threads); how often a
// write found the file's lock still held by one of the same process; and
// the median of a small write beside 0, 10,000 and 100,000 other files.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describeBuild, distinctLabels, machineLoad, parseArgs, roundOrder, snapshot, spread } from './side-by-side.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..');
const { options, rest } = parseArgs(process.argv.slice(2), { rounds: '5' });
const ROUNDS = Math.max(1, Number(options.rounds) || 5);

const given = rest.length ? rest : [join(root, 'build')];
const builds = [];
for (const dir of given) {
  const b = describeBuild(dir);
  if (!b) {
    console.error(`host writes bench: ${dir} is no configured build; skipped (configure and build the host first: bash scripts/test.sh or cmake -S . -B build)`);
    continue;
  }
  builds.push(b);
}
if (!builds.length) process.exit(0);
distinctLabels(builds);
// The default build is ours to bring up to date; a build named on the
// command line is measured as it is.
if (!rest.length) {
  const built = spawnSync('cmake', ['--build', builds[0].build, '--target', 'tarnwell_shell_core', 'tarnwell_config'], { stdio: ['ignore', 2, 'inherit'] });
  if (built.status !== 0) process.exit(built.status ?? 1);
}
const base = options.base ? builds.find((b) => b.build === resolve(options.base)) : builds[builds.length - 1];
if (!base) {
  console.error(`host writes bench: --base ${options.base} is not among the builds given`);
  process.exit(2);
}

const CASES = [
  { name: 'append_4x1000', mode: 'append', threads: 4, writes: 1000 },
  { name: 'replace_4x200', mode: 'replace', threads: 4, writes: 200 },
  { name: 'append_1x1000', mode: 'append', threads: 1, writes: 1000 },
  // A small write beside 0, 10,000 and 100,000 other files (`threads`
  // counts those files here): its cost should not grow with the folder.
  { name: 'beside_0', mode: 'beside', threads: 0, writes: 100 },
  { name: 'beside_10000', mode: 'beside', threads: 10000, writes: 100 },
  { name: 'beside_100000', mode: 'beside', threads: 100000, writes: 100 },
];
const FUTEX_CASE = { name: 'append_4x300', mode: 'append', threads: 4, writes: 300 };

const work = mkdtempSync(join(tmpdir(), 'tarnwell-host-writes-'));
const lines = [];
const line = (figure, build, value, unit, extra = {}) => {
  const l = { bench: 'host-writes', figure, build: build.label, value, unit, ...extra };
  lines.push(l);
  console.log(JSON.stringify(l));
};

function brotliLibs() {
  const r = spawnSync('pkg-config', ['--libs', 'libbrotlienc', 'libbrotlidec'], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim().split(/\s+/) : ['-lbrotlienc', '-lbrotlidec'];
}

// One program per build: the same source against that tree's headers.
function compile(b, i) {
  const out = join(work, `host-writes-${i}`);
  const args = ['-std=c++20', '-O2', `-I${join(b.source, 'host')}`, join(here, 'host-writes.cc'),
    b.files.shell_core, b.files.config, ...brotliLibs(), '-pthread', '-o', out];
  const r = spawnSync('g++', args, { stdio: ['ignore', 2, 'inherit'] });
  if (r.status !== 0) throw new Error(`could not build host-writes against ${b.build}`);
  return out;
}

function compileShim() {
  const out = join(work, 'flock-count.so');
  const r = spawnSync('gcc', ['-shared', '-fPIC', '-O2', join(here, 'flock-count.c'), '-o', out, '-ldl'], { stdio: ['ignore', 2, 'inherit'] });
  return r.status === 0 ? out : null;
}

// One run in a folder of its own, so that no run meets what another left.
function runOnce(program, c, { wrap = [], env = {} } = {}) {
  const folder = mkdtempSync(join(work, 'run-'));
  try {
    const cmd = [...wrap, program, folder, c.mode, String(c.threads), String(c.writes)];
    const r = spawnSync(cmd[0], cmd.slice(1), { encoding: 'utf8', env: { ...process.env, ...env }, timeout: 600000 });
    const out = r.stdout.split('\n').find((l) => l.startsWith('{'));
    if (r.status !== 0 || !out) return { error: `exit ${r.status ?? r.signal}: ${r.stderr.trim().slice(-300)}` };
    const stderrJson = r.stderr.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
    return Object.assign(JSON.parse(out), ...stderrJson);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The calls column of strace's summary row for futex: 0 when the program
// made none (strace then prints no row).
function futexCalls(summary) {
  for (const row of summary.split('\n')) {
    const cols = row.trim().split(/\s+/);
    if (cols[cols.length - 1] === 'futex') return Number(cols[3]);
  }
  return 0;
}

function hasStrace() {
  return spawnSync('strace', ['-V'], { stdio: 'ignore' }).status === 0;
}

const copies = snapshot(builds, (b) => ({ shell_core: b.lib('tarnwell_shell_core'), config: b.lib('tarnwell_config') }));
try {
  const programs = new Map(builds.map((b, i) => [b, compile(b, i)]));
  const shim = compileShim();
  const strace = hasStrace();
  const loadBefore = machineLoad();
  const results = new Map(builds.map((b) => [b, Object.fromEntries([...CASES.map((c) => [c.name, []]), ['futex', []], ['flock', []]])]));

  for (let round = 0; round < ROUNDS; round++) {
    for (const c of CASES) {
      for (const b of roundOrder(builds, round)) results.get(b)[c.name].push(runOnce(programs.get(b), c));
    }
    for (const b of roundOrder(builds, round)) {
      if (strace) {
        const summary = join(work, 'strace.txt');
        const r = runOnce(programs.get(b), FUTEX_CASE, { wrap: ['strace', '-f', '-c', '-e', 'trace=futex', '-o', summary] });
        r.futex = existsSync(summary) ? futexCalls(readFileSync(summary, 'utf8')) : null;
        rmSync(summary, { force: true });
        results.get(b).futex.push(r);
      }
      if (shim) results.get(b).flock.push(runOnce(programs.get(b), CASES[0], { env: { LD_PRELOAD: shim } }));
    }
  }

  const errorsOf = (runs) => [...new Set(runs.filter((r) => r.error).map((r) => r.error))];
  const withErrors = (runs) => {
    const e = errorsOf(runs);
    return e.length ? { error: e.join('; '), failed_runs: runs.filter((r) => r.error).length } : {};
  };
  const medians = new Map();
  for (const b of builds) {
    const r = results.get(b);
    const about = { commit: b.commit, build_dir: b.build, built_at: b.builtAt };
    const m = {};
    for (const c of CASES) {
      const runs = r[c.name];
      const ok = runs.filter((x) => !x.error);
      const total = spread(ok.map((x) => x.total_ms));
      const each = spread(ok.map((x) => x.median_us));
      const mean = spread(ok.map((x) => x.mean_us));
      const firstDone = spread(ok.map((x) => x.first_done_ms));
      const p90 = spread(ok.map((x) => x.p90_us));
      const slowest = spread(ok.map((x) => x.max_us));
      const shape = { threads: c.threads, writes: c.writes, mode: c.mode };
      line(`${c.name}_total`, b, total.value, 'ms', { ...total, ...shape, ...about, ...withErrors(runs) });
      line(`${c.name}_median_write`, b, each.value, 'us', { ...each, p90_us: p90.value, slowest_us: slowest.value, ...shape, ...about });
      line(`${c.name}_mean_write`, b, mean.value, 'us', { ...mean, first_thread_done_ms: firstDone.value, ...shape, ...about });
      m[`${c.name}_total`] = total.value;
      m[`${c.name}_median_write`] = each.value;
      m[`${c.name}_mean_write`] = mean.value;
    }
    // Above 1 a write beside a full folder costs more than in an empty one.
    for (const full of ['beside_10000', 'beside_100000']) {
      const ratio = m.beside_0_median_write ? Number((m[`${full}_median_write`] / m.beside_0_median_write).toFixed(2)) : null;
      line(`${full}_against_empty_folder`, b, ratio, 'x', { value_median: m[`${full}_median_write`], against_median: m.beside_0_median_write, ...about });
    }
    if (strace) {
      const f = spread(r.futex.map((x) => x.futex), 0);
      line(`${FUTEX_CASE.name}_futex_calls`, b, f.value, 'calls', { ...f, tool: 'strace -f -c -e trace=futex', threads: 4, writes: 300, ...about, ...withErrors(r.futex) });
      m[`${FUTEX_CASE.name}_futex_calls`] = f.value;
    } else {
      line(`${FUTEX_CASE.name}_futex_calls`, b, null, 'calls', { error: 'strace is not installed (apt-get install strace)', ...about });
    }
    if (shim) {
      const held = spread(r.flock.map((x) => x.flock_found_held), 0);
      const calls = spread(r.flock.map((x) => x.flock_calls), 0);
      line(`${CASES[0].name}_lock_found_held`, b, held.value, 'calls', { ...held, flock_calls: calls.value, ...about, ...withErrors(r.flock) });
    }
    medians.set(b, m);
  }
  // Above 1 this build is slower (or makes more calls) than the base.
  const ref = medians.get(base);
  for (const b of builds) {
    if (b === base) continue;
    for (const [figure, value] of Object.entries(medians.get(b))) {
      const against = ref[figure];
      const ratio = value !== null && against ? Number((value / against).toFixed(2)) : null;
      line(`${figure}_ratio`, b, ratio, 'x', { against: base.label, value_median: value, against_median: against });
    }
  }
  const loadAfter = machineLoad();
  console.log(JSON.stringify({ bench: 'host-writes', figure: 'machine_load', value: loadAfter.load_1m, unit: 'load', before: loadBefore, after: loadAfter, rounds: ROUNDS, folder: tmpdir() }));
} finally {
  rmSync(work, { recursive: true, force: true });
  copies.remove();
}
