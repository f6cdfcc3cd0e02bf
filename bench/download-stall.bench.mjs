// How long a large download holds the host's main thread: the page
// downloads a 500 MiB and a 1 GiB blob while it calls `greet` in a loop.
// The figures come from download-stall-run.mjs, under Xvfb, for every build
// given, side by side:
//   node bench/download-stall.bench.mjs [--rounds 3] [--sizes 500,1024] [build dir...]
// No build dir given: ../build, brought up to date first, or nothing
// (skipped) when it is not configured.
import { runUnderXvfb } from './side-by-side.mjs';

runUnderXvfb('download stall', 'download-stall-run.mjs');
