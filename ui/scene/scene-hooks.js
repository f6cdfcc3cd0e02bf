// What the scene asks of the floors above it, set by startup: the scene
// never imports the view or the panels. Without them (node tests) a build
// draws no analysis outlines and nothing else follows it.
import { hookSetter } from '../model/hooks.js';

export const sceneHooks = {
  // Before every full build, while the last one is still drawn: whatever no
  // longer matches the stacks is dropped (stale analysis flags), and the
  // value labels wait for the next camera move.
  beforeBuild: () => {},
  // After a build of one stack or more, before the isolation pass: the
  // status footer and the camera's fit after a load follow.
  built: () => {},
  // The analysis flag ("oob" or "outlier") of one display cell while the
  // outlines are on, else null.
  cellFlag: () => null,
};

export const setSceneHooks = hookSetter(sceneHooks, 'scene');
