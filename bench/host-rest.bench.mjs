// What the host keeps at rest: its threads and resident memory once the
// page has loaded and again after a burst of writes from the page, with
// WebKit's web and network processes beside it. The figures come from
// host-rest-run.mjs, under Xvfb, for every build given, side by side:
//   node bench/host-rest.bench.mjs [--rounds 3] [--appends 300] [--files 40] [build dir...]
// No build dir given: ../build, brought up to date first, or nothing
// (skipped) when it is not configured.
import { runUnderXvfb } from './side-by-side.mjs';

runUnderXvfb('host rest', 'host-rest-run.mjs');
