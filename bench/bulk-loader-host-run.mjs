// Runs under Xvfb: the automation host with the real page and a folder of
// readings files in Documents. Only the folder dialog is stood in for; the
// listing and every read go through the host's file service.
//   node bench/bulk-loader-host-run.mjs <automation host>
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startHost } from '../tests/host/e2e/webdriver.mjs';
import { FILE_COUNT, READINGS, readingsFile, fileName, MEASURE, printFigures } from './bulk-workload.mjs';

const RUNS = 3;
const binary = process.argv[2];
const home = makeHome();
const folder = join(home, 'Documents', 'bench charge');
mkdirSync(folder);
for (let k = 0; k < FILE_COUNT; k++) writeFileSync(join(folder, fileName(k)), readingsFile(k));
let host;
try {
  host = await startHost(binary, home);
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await host.run(MEASURE, folder, FILE_COUNT, FILE_COUNT * READINGS);
    if (!r.ok) throw new Error(r.error);
    runs.push(r.value);
    await host.run(`document.getElementById('blkClose').click(); return true;`);
  }
  printFigures('bulk-loader-host', runs, { where: 'real host (WebKitGTK, llvmpipe under Xvfb)' });
  await host.closeWindow();
  host = null;
} finally {
  if (host) host.kill();
  removeHome(home);
}
