// Runs at the start of the body, before the main markup is read, so that the
// log covers the whole start-up.
import { startDebugLogger } from './debug-log.js';

startDebugLogger();
