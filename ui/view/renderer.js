// The WebGL renderer on canvas `c`, the camera and the lights.

export let renderer = null;

// Throws when the web view cannot give a WebGL context; start-up catches it.
export function initRenderer() {
  const THREE = window.THREE;
  const canvas = document.getElementById('c');
  renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.setClearColor(0x080604, 1);
}

export function initViewportSizing() {}
