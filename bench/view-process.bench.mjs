// How often the web view's page process ends while an operator works the
// real window under software GL and a busy machine, per settings variant;
// the figures come from view-process-run.mjs (its options pass through:
// --minutes, --stress, --variants).
import { runUnderXvfb } from './side-by-side.mjs';

runUnderXvfb('view-process', 'view-process-run.mjs');
