// The long form of the project-open fuzz test: 100,000 and more mutated project
// files through the open-and-normalise step, shared out over worker threads.
// Prints the tallies as JSON lines and fails when any file broke a rule.
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { availableParallelism } from 'node:os';
import { runFuzz } from '../tests/support/project-fuzz.mjs';

const FILES = Number(process.argv[2] || 120000);

if (!isMainThread) {
  const t0 = performance.now();
  const r = runFuzz(workerData.files, workerData.seed);
  parentPort.postMessage({ ...r, ms: performance.now() - t0 });
} else {
  const workers = Math.max(1, Math.min(8, availableParallelism() - 1));
  const share = Math.ceil(FILES / workers);
  const t0 = performance.now();
  const results = await Promise.all(Array.from({ length: workers }, (_, i) => new Promise((resolve, reject) => {
    const w = new Worker(new URL(import.meta.url), { workerData: { files: share, seed: 1000 + i } });
    w.once('message', resolve);
    w.once('error', reject);
  })));
  const sum = (k) => results.reduce((a, r) => a + r[k], 0);
  const problems = results.flatMap((r) => r.problems);
  const line = (figure, value, unit, extra = {}) => console.log(JSON.stringify({ bench: 'project-fuzz', figure, value, unit, ...extra }));
  const wall = performance.now() - t0;
  line('files', sum('files'), 'files', { workers, wall_ms: Math.round(wall) });
  line('refused_not_json', sum('refusedNotJson'), 'files');
  line('refused_not_project', sum('refusedNotProject'), 'files');
  line('opened_in_range', sum('opened'), 'files');
  line('problems', problems.length, 'files', problems.length ? { first: problems.slice(0, 3) } : {});
  line('rate_per_thread', Math.round(sum('files') / (sum('ms') / 1000)), 'files/s', { note: 'mutate, read and check' });
  process.exit(problems.length ? 1 : 0);
}
