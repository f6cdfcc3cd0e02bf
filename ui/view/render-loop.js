// The render loop, run once per animation frame for the life of the page:
// the scene, the compass, and the end of the rebuild handshake.
import { renderer, camera } from './renderer.js';
import { scene } from '../scene/scene-root.js';
import { drawCompass, initCompassCanvas } from './compass.js';
import { _pendingHideLoader, setPendingHideLoader } from '../scene/registries.js';
import { hideLoading } from '../scene/rebuild.js';

export function animateWithCompass() {
  // first, so that one failing frame never stops the loop
  requestAnimationFrame(animateWithCompass);
  if (renderer) renderer.render(scene, camera);
  drawCompass();
  if (_pendingHideLoader) {
    setPendingHideLoader(false);
    hideLoading();
  }
}

// The compass canvas is sized first; the loop then draws its first frame at once.
export function startRenderLoop() {
  initCompassCanvas();
  animateWithCompass();
}
