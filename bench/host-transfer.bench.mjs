// Large reads, a large write and a large call body through the real host (under
// Xvfb) beside a blob fetch of the same bytes. Needs the host built under
// build/; the figures come from host-transfer-run.mjs. Cases may be given:
// node bench/host-transfer.bench.mjs 64 256 write greet
import { existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { XVFB_RUN_ARGS } from './side-by-side.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
if (!existsSync(join(root, 'build', 'CMakeCache.txt'))) {
  console.error('host transfer bench skipped: configure and build the host first (bash scripts/test.sh or cmake -S . -B build)');
  process.exit(0);
}
// Build output goes to stderr so that stdout holds only the JSON lines.
const built = spawnSync('cmake', ['--build', join(root, 'build'), '--target', 'tarnwell_v1_automation'], { cwd: root, stdio: ['ignore', 2, 'inherit'] });
if (built.status !== 0) process.exit(built.status ?? 1);
const r = spawnSync('xvfb-run', [...XVFB_RUN_ARGS, process.execPath, join(root, 'bench', 'host-transfer-run.mjs'),
  join(root, 'build', 'tests', 'host', 'tarnwell_v1_automation'), ...process.argv.slice(2)], { cwd: root, stdio: ['ignore', 'inherit', 'inherit'] });
process.exit(r.status ?? 1);
