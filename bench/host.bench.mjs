// The host's figures (executable size, start-up to the page's first script,
// idle memory beside a minimal WebKitGTK program) come from the bench_host
// target, which starts Xvfb and needs the host built under build/.
import { existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { XVFB_RUN_ARGS } from './side-by-side.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
if (!existsSync(join(root, 'build', 'CMakeCache.txt'))) {
  console.error('host bench skipped: configure and build the host first (bash scripts/test.sh or cmake -S . -B build)');
  process.exit(0);
}
// Build output goes to stderr so that stdout holds only the JSON lines.
const built = spawnSync('cmake', ['--build', join(root, 'build'), '--target', 'tarnwell_v1', 'tarnwell_v1_automation', 'host_minimal_webview'],
  { cwd: root, stdio: ['ignore', 2, 'inherit'] });
if (built.status !== 0) process.exit(built.status ?? 1);
const r = spawnSync('xvfb-run', [...XVFB_RUN_ARGS, process.execPath, join(root, 'bench', 'host-bench.mjs'), join(root, 'build')],
  { cwd: root, stdio: ['ignore', 'inherit', 'inherit'] });
process.exit(r.status ?? 1);
