// The one three.js scene and its lights. The scene floor owns it: its
// modules add what a build makes and clear it again; the view draws it.
export let scene = null;
// The renderer's maximum texture anisotropy; every label texture uses it.
export let labelAnisotropy = 1;
// True once a renderer can draw what a build makes. Without one (no WebGL)
// a build fills no 3D view, and the panels still follow it.
export let canDraw = false;

// Needs no GPU, so the camera, the compass and the rebuild requests work the
// same whether or not a renderer follows.
export function createScene() {
  const THREE = window.THREE;
  scene = new THREE.Scene();
  scene.add(new THREE.AmbientLight(0xffffff, 0.55));
  const key = new THREE.DirectionalLight(0xffffff, 0.8);
  key.position.set(30, 50, 30);
  scene.add(key);
  const fill = new THREE.DirectionalLight(0xffffff, 0.25);
  fill.position.set(-20, -10, -20);
  scene.add(fill);
  window.scene = scene;
  return scene;
}

// Called by the view once its renderer exists.
export function setRendererReady(maxAnisotropy) {
  labelAnisotropy = maxAnisotropy;
  canDraw = true;
}
