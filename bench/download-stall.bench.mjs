// How long a large download holds the host's main thread: the page
// downloads a 500 MiB and a 1 GiB blob while it calls `greet` in a loop.
// The figures come from download-stall-run.mjs, under Xvfb, for every build
// given, side by side:
//   node bench/download-stall.bench.mjs [--rounds 3] [--sizes 500,1024] [build dir...]
// No build dir given: ../build, brought up to date first, or nothing
// (skipped) when it is not configured.
import { existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from './side-by-side.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const argv = process.argv.slice(2);
const { rest } = parseArgs(argv);
let args = argv;
if (!rest.length) {
  const build = join(root, 'build');
  if (!existsSync(join(build, 'CMakeCache.txt'))) {
    console.error('download stall bench skipped: configure and build the host first (bash scripts/test.sh or cmake -S . -B build)');
    process.exit(0);
  }
  // Build output goes to stderr so that stdout holds only the JSON lines.
  const built = spawnSync('cmake', ['--build', build, '--target', 'tarnwell_v1_automation'], { cwd: root, stdio: ['ignore', 2, 'inherit'] });
  if (built.status !== 0) process.exit(built.status ?? 1);
  args = [...argv, build];
}
const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1000x24', process.execPath, join(root, 'bench', 'download-stall-run.mjs'), ...args],
  { cwd: root, stdio: ['ignore', 'inherit', 'inherit'] });
process.exit(r.status ?? 1);
