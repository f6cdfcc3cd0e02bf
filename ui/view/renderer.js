// The WebGL renderer on canvas `c` and the camera that draw the scene, and
// the sizing of the drawing buffer to the viewport.
import { hookSetter } from '../model/hooks.js';
import { createScene, setRendererReady } from '../scene/scene-root.js';
import { buildSceneAsync } from '../scene/rebuild.js';

export const CONTEXT_LOST_TEXT = '3D view lost GPU context — try Reset or close other apps to free GPU memory.';

export let renderer = null;
export let camera = null;

// What the page above does when the GPU context is lost: startup shows the
// message. The view itself only keeps the context restorable.
const hooks = {
  contextLost: () => {},
};

export const setRendererHooks = hookSetter(hooks, 'renderer');

// Width over height of a viewport box, or null while it has no area (window
// minimised), in which case the camera keeps its aspect.
export function viewportAspect(w, h) {
  return w > 0 && h > 0 ? w / h : null;
}

function onContextLost(e) {
  // keeps the context restorable
  e.preventDefault();
  hooks.contextLost(CONTEXT_LOST_TEXT);
}

function onContextRestored() {
  buildSceneAsync('context-restored');
}

// Throws when the web view cannot give a WebGL context; start-up catches it.
// The scene and the camera need no GPU and are made first, so the camera,
// the compass and the rebuild requests work the same without a renderer.
export function initRenderer() {
  const THREE = window.THREE;
  const canvas = document.getElementById('c');
  createScene();
  camera = new THREE.PerspectiveCamera(42, 1, 0.01, 2000);
  window.camera = camera;

  renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true, powerPreference: 'high-performance' });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.setClearColor(0x080604, 1);
  renderer.sortObjects = true;
  canvas.addEventListener('webglcontextlost', onContextLost, false);
  canvas.addEventListener('webglcontextrestored', onContextRestored, false);
  setRendererReady(renderer.capabilities.getMaxAnisotropy());
  window.renderer = renderer;
}

// The drawing buffer follows the viewport box; its layout size stays 100 %.
export function resize() {
  const vp = document.getElementById('vp');
  if (!vp || !camera) return;
  const w = vp.clientWidth, h = vp.clientHeight;
  const aspect = viewportAspect(w, h);
  if (aspect === null) return;
  if (renderer) renderer.setSize(w, h, false);
  camera.aspect = aspect;
  camera.updateProjectionMatrix();
}

export function initViewportSizing() {
  resize();
  window.addEventListener('resize', resize);
  // The box also changes with the page's own layout (the status footer, the
  // onboarding banner); following it keeps the picture from stretching.
  const vp = document.getElementById('vp');
  if (vp && typeof ResizeObserver === 'function') new ResizeObserver(resize).observe(vp);
}
