// Memory of a set of processes from /proc: proportional set size, so that
// libraries shared between the host and its web processes count once in the
// sum, and resident size beside it. A process already gone counts nothing.
import { readFileSync } from 'node:fs';

export function memoryKiB(pids) {
  let pss = 0;
  let rss = 0;
  for (const pid of pids) {
    try {
      const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += Number(/^Pss:\s+(\d+)/m.exec(text)[1]);
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)[1]);
    } catch {
      // gone
    }
  }
  return { pss, rss };
}
