// Host benchmark: executable size, start-up time to the page's first script
// and summed memory of the host and WebKit's processes at idle, for our host
// and for a minimal WebKitGTK program showing the same page, measured in one
// run. Prints one JSON line per figure. Needs an X display (the bench_host
// target starts Xvfb).
//   node bench/host-bench.mjs <build dir> [runs]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { memoryKiB } from './process-memory.mjs';

const build = process.argv[2] || 'build';
const runs = Number(process.argv[3] || 5);
const IDLE_MS = 4000;

const programs = [
  // The shipped executable for its size; its start-up and memory through the
  // test build of the same start-up, which adds only the probe script.
  { name: 'tarnwell_v1', sizeOf: join(build, 'host/tarnwell_v1'), run: join(build, 'tests/host/tarnwell_v1_automation') },
  { name: 'minimal_webkitgtk', sizeOf: join(build, 'host/host_minimal_webview'), run: join(build, 'host/host_minimal_webview') },
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function children() {
  const byParent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(entry));
    } catch {
      // the process ended while we looked
    }
  }
  return byParent;
}

function tree(pid) {
  const byParent = children();
  const out = [pid];
  for (let i = 0; i < out.length; i++) out.push(...(byParent.get(out[i]) || []));
  return out;
}


async function once(program, home) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    NO_AT_BRIDGE: '1',
  };
  const t0 = Date.now();
  const child = spawn(program.run, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  const probe = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${program.name}: no first-script probe`)), 30000);
    child.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n').find((l) => l.includes('"first-script"'));
      if (line) {
        clearTimeout(timer);
        resolve(JSON.parse(line));
      }
    });
  });
  await sleep(IDLE_MS);
  const pids = tree(child.pid);
  const mem = memoryKiB(pids);
  const exited = new Promise((r) => child.on('exit', r));
  child.kill('SIGTERM');
  await Promise.race([exited, sleep(3000)]);
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  return { startupMs: probe.at - t0, processes: pids.length, ...mem };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const results = new Map(programs.map((p) => [p.name, []]));
const homes = new Map(programs.map((p) => [p.name, mkdtempSync(join(tmpdir(), `tarnwell-bench-${p.name}-`))]));
try {
  // One warm-up each (first run creates the web data folders), then the
  // programs take turns so that both see the same machine state.
  for (const p of programs) await once(p, homes.get(p.name));
  for (let i = 0; i < runs; i++) for (const p of programs) results.get(p.name).push(await once(p, homes.get(p.name)));
} finally {
  for (const h of homes.values()) rmSync(h, { recursive: true, force: true });
}

const line = (figure, program, value, unit, extra = {}) =>
  console.log(JSON.stringify({ bench: 'host', figure, program, value, unit, ...extra }));
for (const p of programs) {
  const r = results.get(p.name);
  line('executable_size', p.name, statSync(p.sizeOf).size, 'bytes');
  line('startup_to_first_script', p.name, median(r.map((x) => x.startupMs)), 'ms', {
    runs: r.length, min: Math.min(...r.map((x) => x.startupMs)), max: Math.max(...r.map((x) => x.startupMs)),
  });
  line('idle_memory_pss', p.name, median(r.map((x) => x.pss)), 'KiB', {
    runs: r.length, processes: median(r.map((x) => x.processes)), idle_ms: IDLE_MS,
  });
  line('idle_memory_rss', p.name, median(r.map((x) => x.rss)), 'KiB', { runs: r.length });
}
