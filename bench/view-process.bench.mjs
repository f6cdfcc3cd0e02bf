// How often the web view's page process ends by itself while operators work
// real windows under software GL, several windows an arm at once, with the
// host's own settings and with the engine's accelerated compositing kept on;
// the figures come from view-process-run.mjs (its options pass through:
// --minutes, --windows, --stress, --own-displays, --variants, build folders).
import { runUnderXvfb } from './side-by-side.mjs';

runUnderXvfb('view-process', 'view-process-run.mjs');
