// The scene benchmark's workloads and the functions it runs in the page,
// shared by the bench in headless Chromium and the one in the real host.
export const WORKLOADS = [
  { name: '480', title: 'default demo stack', stacks: 1, dims: [10, 8, 6] },
  { name: '12x480', title: 'kiln of 12 default stacks', stacks: 12, dims: [10, 8, 6] },
  { name: '65000', title: 'one 50 by 50 by 26 stack', stacks: 1, dims: [50, 50, 26] },
];
export const FRAMES = 15;
export const BUILDS = 3;
export const ORBIT_STEPS = 12;

// Runs in the page: demo-like readings (dry top, wet bottom, one decimal)
// from a fixed seed, laid out as stacks in rows of four.
export function setUp({ stacks: n, dims: [nL, nR, nP] }) {
  let seed = 12345;
  const rand = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const list = [];
  for (let s = 0; s < n; s++) {
    const st = window.makeStack(s);
    Object.assign(st, { nLayers: nL, nRows: nR, nPos: nP, posX: (s % 4) * (st.barW + 4), posZ: Math.floor(s / 4) * (st.barL + 4) });
    const d = [];
    for (let li = 0; li < nL; li++) for (let ri = 0; ri < nR; ri++) for (let pi = 0; pi < nP; pi++) {
      let v = 9 + (2 * li * 10) / nL;
      if (pi === 0 || pi === nP - 1) v -= 2.5;
      if (ri === 0 || ri === nR - 1) v += 1.8;
      if (pi === Math.floor(nP / 2) || pi === Math.floor(nP / 2) - 1) v += 1.2;
      v += (rand() - 0.5) * 3.5;
      d.push(Math.round(Math.min(32, Math.max(6, v)) * 10) / 10);
    }
    st.data = d;
    list.push(st);
  }
  window.stacks = list;
  window.activeStackId = 0;
  window.minT = 6;
  window.maxT = 32;
  for (const k of ['showVal', 'showEdge', 'showBox', 'showGap', 'showAnn', 'showOvenFloor']) window[k] = true;
}

// Runs in the page: a wheel step of zero, as a user's first camera move, so
// the value labels of the focus show.
export function focusLabels() {
  document.getElementById('c').dispatchEvent(new WheelEvent('wheel', { deltaY: 0, bubbles: true, cancelable: true }));
  return window.labelSprites.filter((s) => s.visible && !s.userData.isStackLabel).length;
}

// Runs in the page: one synchronous frame, waited for on the GPU side.
// `js` is the time spent inside renderer.render, before the GPU is waited for.
export function timedFrames(frames) {
  const gl = window.renderer.getContext();
  const px = new Uint8Array(4);
  const times = [];
  const js = [];
  for (let i = 0; i < frames; i++) {
    const t0 = performance.now();
    window.renderer.render(window.scene, window.camera);
    const t1 = performance.now();
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    times.push(performance.now() - t0);
    js.push(t1 - t0);
  }
  return { times, js, calls: window.renderer.info.render.calls };
}

// Runs in the page: hover picks at a grid of pointer positions over the
// active stack as the camera sees it (most rays meet cells), each through the
// page's own hover pick (when it has one) and through three's Raycaster
// against the cell mesh, which tests every instance. Times are per pick, the
// median of several passes over the grid.
export function timedPicks() {
  const THREE = window.THREE;
  const N = 12, PASSES = 3;
  window.camera.updateMatrixWorld();
  const st = window.S();
  const h = st.nLayers * (st.barH + st.barGap) - st.barGap;
  let x0 = 1, x1 = -1, y0 = 1, y1 = -1;
  for (const sx of [-1, 1]) for (const sy of [-1, 1]) for (const sz of [-1, 1]) {
    const v = new THREE.Vector3(st.posX + sx * st.barW / 2, st.posY + sy * h / 2, st.posZ + sz * st.barL / 2).project(window.camera);
    x0 = Math.min(x0, v.x); x1 = Math.max(x1, v.x); y0 = Math.min(y0, v.y); y1 = Math.max(y1, v.y);
  }
  [x0, y0] = [x0, y0].map((v) => Math.max(v, -1));
  [x1, y1] = [x1, y1].map((v) => Math.min(v, 1));
  const points = [];
  for (let i = 0; i < N; i++) for (let j = 0; j < N; j++) points.push([x0 + (x1 - x0) * (i + 0.5) / N, y0 + (y1 - y0) * (j + 0.5) / N]);
  const rc = new THREE.Raycaster();
  const v = new THREE.Vector2();
  const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  // `repeat` runs of every point per pass keep a fast pick above the timer's grain
  const pass = (fn, passes = PASSES, repeat = 1) => {
    const ts = [];
    for (let p = 0; p < passes; p++) {
      const t0 = performance.now();
      for (let k = 0; k < repeat; k++) for (const [x, y] of points) fn(x, y);
      ts.push((performance.now() - t0) / points.length / repeat);
    }
    return med(ts);
  };
  const three = (x, y) => {
    v.set(x, y);
    rc.setFromCamera(v, window.camera);
    const hit = rc.intersectObjects(window.cellMeshes, false)[0];
    return hit ? hit.instanceId : -1;
  };
  const out = { points: points.length, threeMs: pass(three) };
  const own = window._hoverPick;
  if (typeof own === 'function') {
    out.pageMs = pass(own, 9, 10);
    const cellOf = window._pickCellAt;
    let agree = 0, hits = 0;
    for (const [x, y] of points) {
      const a = three(x, y), b = cellOf(x, y);
      if (a >= 0) hits++;
      if (a === b) agree++;
    }
    Object.assign(out, { agree, hits });
  }
  return out;
}

// Runs in the page: label canvases drawn so far, by kind, with their bytes.
export function canvasStats() {
  if (typeof window._labelCanvasStats === 'function') return window._labelCanvasStats();
  const n = window._labelCanvasCount();
  return { value: { canvases: n, bytes: n * 512 * 256 * 4 } };
}

export function build() {
  const t0 = performance.now();
  window.buildScene();
  return { ms: performance.now() - t0, count: window._cellInstMesh.count, labels: window._labelCacheSize('value') };
}

// Runs in the page: one recolour of every cell and value label. Uses the
// page's recolorFast when it is present; otherwise the same work by hand:
// every instance colour and every value-label texture from a second ramp.
export function recolour() {
  const t0 = performance.now();
  if (typeof window.recolorFast === 'function') {
    window.scheme = 'cool';
    window.recolorFast();
    return { ms: performance.now() - t0, via: 'recolorFast' };
  }
  const THREE = window.THREE;
  const stops = [[219, 234, 254], [147, 197, 253], [59, 130, 246], [30, 58, 138]];
  const ramp = (v) => {
    const t = Math.max(0, Math.min(1, (v - window.minT) / (window.maxT - window.minT || 1)));
    const seg = t * 3, i = Math.min(Math.floor(seg), 2), f = seg - i;
    return new THREE.Color(...[0, 1, 2].map((c) => (stops[i][c] + (stops[i + 1][c] - stops[i][c]) * f) / 255));
  };
  const mesh = window._cellInstMesh;
  const meta = window._instanceMeta;
  for (let i = 0; i < mesh.count; i++) if (meta[i]) mesh.setColorAt(i, ramp(meta[i].v));
  mesh.instanceColor.needsUpdate = true;
  for (const sp of window.labelSprites) {
    if (sp.userData.isStackLabel) continue;
    const m = meta[sp.userData.instIdx];
    if (!m) continue;
    const v = m.v;
    sp.material.map = window.makeSprite((v < 0 ? '-' : '') + Math.abs(v).toFixed(1), ramp(v)).material.map;
  }
  return { ms: performance.now() - t0, via: 'bench-local (recolorFast not present)' };
}

// Runs in the page: an orbit drag as the operator makes it, press on the
// canvas and moves across the window, one move per frame; each step is the
// time from one frame that showed a move to the next, so it holds the render,
// the compositing and the picture's way to the window. Times in ms per step.
export async function timedOrbit(steps) {
  const canvas = document.getElementById('c');
  const r = canvas.getBoundingClientRect();
  const at = (i) => ({ clientX: r.x + r.width * 0.3 + i * 6, clientY: r.y + r.height * 0.5, button: 0, bubbles: true, cancelable: true });
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  canvas.dispatchEvent(new MouseEvent('mousedown', at(0)));
  const times = [];
  let last = await frame();
  for (let i = 1; i <= steps; i++) {
    window.dispatchEvent(new MouseEvent('mousemove', at(i)));
    const now = await frame();
    times.push(now - last);
    last = now;
  }
  window.dispatchEvent(new MouseEvent('mouseup', at(steps)));
  return times;
}
