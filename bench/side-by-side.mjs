// What the benches that put several builds side by side share: the build
// folders from the command line, each with the source tree it was made from
// and that tree's commit, the order the builds take in each round, and the
// median and spread of a figure over the rounds.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { basename, dirname, join, resolve } from 'node:path';
import { loadavg, tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';

// Splits `--name value` options from the plain arguments.
export function parseArgs(argv, defaults = {}) {
  const options = { ...defaults };
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a.startsWith('--')) {
      const [k, v] = a.includes('=') ? a.slice(2).split(/=(.*)/s) : [a.slice(2), argv[++i]];
      options[k] = v;
    } else {
      rest.push(a);
    }
  }
  return { options, rest };
}

// A build folder, the tree it was configured from (CMake's own record of
// it) and the commit that tree is at, so that every figure says what it is
// of. `label` tells the builds apart in the figures: the commit, with the
// tree's folder name when two builds share a commit.
export function describeBuild(dir) {
  const build = resolve(dir);
  const cache = join(build, 'CMakeCache.txt');
  if (!existsSync(cache)) return null;
  const home = /^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$/m.exec(readFileSync(cache, 'utf8'));
  const source = home ? home[1] : resolve(build, '..');
  const git = (...args) => {
    const r = spawnSync('git', ['-C', source, ...args], { encoding: 'utf8' });
    return r.status === 0 ? r.stdout.trim() : '';
  };
  const commit = git('rev-parse', '--short', 'HEAD') || 'unknown';
  // Only what the host and its page are built from counts as a change.
  const dirty = git('status', '--porcelain', '--untracked-files=no', '--', 'host', 'ui') !== '';
  // When the build's host was last linked: a tree changed since then is
  // not what was measured.
  const host = join(build, 'tests', 'host', 'tarnwell_v1_automation');
  const builtAt = existsSync(host) ? statSync(host).mtime.toISOString() : null;
  return {
    build,
    builtAt,
    source,
    commit,
    dirty,
    label: commit + (dirty ? '+changes' : ''),
    tree: basename(source),
    automationHost: join(build, 'tests', 'host', 'tarnwell_v1_automation'),
    lib: (name) => join(build, 'host', `lib${name}.a`),
  };
}

// Builds that share a label get their tree's name beside it.
export function distinctLabels(builds) {
  for (const b of builds) {
    if (builds.filter((o) => o.label === b.label).length > 1) b.label = `${b.tree}:${b.label}`;
  }
  return builds;
}

// Each round starts at a different build, so that no build always runs
// first (on a cold cache) or last (after the others warmed the disk).
export function roundOrder(items, round) {
  const k = round % items.length;
  return [...items.slice(k), ...items.slice(0, k)];
}

export const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!s.length) return null;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The median with the least and greatest value beside it.
export function spread(xs, digits = 1) {
  const s = xs.filter((x) => Number.isFinite(x));
  const round = (x) => (x === null ? null : Number(x.toFixed(digits)));
  return {
    value: round(median(s)),
    min: s.length ? round(Math.min(...s)) : null,
    max: s.length ? round(Math.max(...s)) : null,
    rounds: s.length,
  };
}

// The machine's load over 1, 5 and 15 minutes, and how many processors
// share it: a figure taken on a busy machine says so.
export function machineLoad() {
  const [one, five, fifteen] = loadavg().map((x) => Number(x.toFixed(2)));
  const cpus = spawnSync('nproc', [], { encoding: 'utf8' }).stdout.trim();
  return { load_1m: one, load_5m: five, load_15m: fifteen, cpus: Number(cpus) || null };
}

// Copies of the files of every build that a bench runs or links, taken once
// at its start: a build folder rebuilt while the bench runs must not give
// its later rounds another program than its first. Each build's `files`
// lists what was copied, by name; `remove` drops the copies.
export function snapshot(builds, names) {
  const dir = mkdtempSync(join(tmpdir(), 'tarnwell-bench-builds-'));
  builds.forEach((b, i) => {
    const into = join(dir, String(i));
    mkdirSync(into);
    b.files = {};
    for (const [name, from] of Object.entries(names(b))) {
      b.files[name] = join(into, basename(from));
      copyFileSync(from, b.files[name]);
    }
  });
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Runs bench/<runner> under Xvfb with this process's arguments and exits
// with its status. With no build named, ../build is brought up to date and
// measured, or the bench (`name`) is skipped when it is not configured.
// xvfb-run's own arguments for every bench that needs a display. The server
// does not reset when its last client leaves, so a host started just after
// another one ended is not refused the display.
export const XVFB_RUN_ARGS = ['-a', '-s', '-screen 0 1600x1000x24 -noreset'];

export function runUnderXvfb(name, runner) {
  const root = join(dirname(fileURLToPath(import.meta.url)), '..');
  const argv = process.argv.slice(2);
  let args = argv;
  if (!parseArgs(argv).rest.length) {
    const build = join(root, 'build');
    if (!existsSync(join(build, 'CMakeCache.txt'))) {
      console.error(`${name} bench skipped: configure and build the host first (bash scripts/test.sh or cmake -S . -B build)`);
      process.exit(0);
    }
    // Build output goes to stderr so that stdout holds only the JSON lines.
    const built = spawnSync('cmake', ['--build', build, '--target', 'tarnwell_v1_automation'], { cwd: root, stdio: ['ignore', 2, 'inherit'] });
    if (built.status !== 0) process.exit(built.status ?? 1);
    args = [...argv, build];
  }
  const r = spawnSync('xvfb-run', [...XVFB_RUN_ARGS, process.execPath, join(root, 'bench', runner), ...args],
    { cwd: root, stdio: ['ignore', 'inherit', 'inherit'] });
  process.exit(r.status ?? 1);
}
