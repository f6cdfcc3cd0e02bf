// The scene bench's 3D figures in the real host's web view, per build and
// web view settings variant; the figures come from scene-host-run.mjs (its
// options pass through: --rounds, --variants, build folders).
import { runUnderXvfb } from './side-by-side.mjs';

runUnderXvfb('scene-host', 'scene-host-run.mjs');
