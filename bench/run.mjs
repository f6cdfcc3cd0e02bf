// Runs every bench/*.bench.mjs in turn; each prints one JSON line per figure.
// `npm run bench -- startup` runs only the benches whose name holds "startup".
import { readdirSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const filter = process.argv[2] || '';
const benches = readdirSync(here).filter((f) => f.endsWith('.bench.mjs') && f.includes(filter)).sort();
let failed = 0;
for (const f of benches) {
  const r = spawnSync(process.execPath, [join(here, f)], { stdio: ['ignore', 'inherit', 'inherit'] });
  if (r.status !== 0) {
    failed++;
    console.error(`${f} failed with status ${r.status}`);
  }
}
process.exit(failed ? 1 : 0);
