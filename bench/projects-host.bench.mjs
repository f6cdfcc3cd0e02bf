// Project save and open through the real host (its file service, under Xvfb),
// for the workloads of project-workloads.mjs. Needs the host built under
// build/; the figures come from projects-host-run.mjs.
import { existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { XVFB_RUN_ARGS } from './side-by-side.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
if (!existsSync(join(root, 'build', 'CMakeCache.txt'))) {
  console.error('host project bench skipped: configure and build the host first (bash scripts/test.sh or cmake -S . -B build)');
  process.exit(0);
}
// Build output goes to stderr so that stdout holds only the JSON lines.
const built = spawnSync('cmake', ['--build', join(root, 'build'), '--target', 'tarnwell_v1_automation'], { cwd: root, stdio: ['ignore', 2, 'inherit'] });
if (built.status !== 0) process.exit(built.status ?? 1);
const r = spawnSync('xvfb-run', [...XVFB_RUN_ARGS, process.execPath, join(root, 'bench', 'projects-host-run.mjs'),
  join(root, 'build', 'tests', 'host', 'tarnwell_v1_automation'), ...process.argv.slice(2)], { cwd: root, stdio: ['ignore', 'inherit', 'inherit'] });
process.exit(r.status ?? 1);
