// Ray picking through a stack's cell lattice.
//
// A stack's cells sit on a regular lattice: positions along X, rows along Z,
// bars down Y one step apart, each cell box inside its own lattice cell. A ray
// walked through the lattice cell by cell (nearest first) meets the cell
// boxes in the order of their distance, so the first box it hits is the
// nearest one, found after visiting the few cells along the ray instead of
// testing every box. Plain numbers only: no 3D library, no page.

// A pick grid of nx positions, ny bars and nz rows. x0 and z0 are the
// stack's -X and -Z faces; yTop is the top bar's centre; step the distance
// between bar centres. `cells` holds an instance index per lattice cell, or
// -1; lattice index (iy * nz + iz) * nx + ix with ix from -X, iy from the top
// bar, iz from -Z (the back row).
export function makePickGrid({ stackId, nx, ny, nz, x0, z0, cw, cl, yTop, step }) {
  return { stackId, nx, ny, nz, x0, z0, cw, cl, yTop, step, cells: new Int32Array(nx * ny * nz).fill(-1) };
}

export function setGridCell(grid, ix, iy, iz, instIdx) {
  grid.cells[(iy * grid.nz + iz) * grid.nx + ix] = instIdx;
}

// The ray's entry and exit distances through the slab lo..hi of one axis,
// narrowing `span` ([tmin, tmax]); false once the span is empty.
function slab(span, o, d, lo, hi) {
  if (d === 0) return o >= lo && o <= hi;
  let t1 = (lo - o) / d, t2 = (hi - o) / d;
  if (t1 > t2) { const s = t1; t1 = t2; t2 = s; }
  if (t1 > span[0]) span[0] = t1;
  if (t2 < span[1]) span[1] = t2;
  return span[0] <= span[1];
}

const boxSpan = [0, 0];

// Distance along the ray (direction of unit length) to the box centred on
// (cx, cy, cz) with half sizes hx, hy, hz: its near face, or its far face
// when the ray starts inside it; -1 when the ray misses it.
export function rayBoxT(ray, cx, cy, cz, hx, hy, hz) {
  const span = boxSpan;
  span[0] = -Infinity;
  span[1] = Infinity;
  if (!slab(span, ray.ox, ray.dx, cx - hx, cx + hx)) return -1;
  if (!slab(span, ray.oy, ray.dy, cy - hy, cy + hy)) return -1;
  if (!slab(span, ray.oz, ray.dz, cz - hz, cz + hz)) return -1;
  if (span[1] < 0) return -1;
  return span[0] >= 0 ? span[0] : span[1];
}

// The lattice's extent along the ray: [t0, t1] with t0 >= 0, or null.
function clipToGrid(g, ray) {
  const yHi = g.yTop + g.step / 2;
  const span = [0, Infinity];
  if (!slab(span, ray.ox, ray.dx, g.x0, g.x0 + g.nx * g.cw)) return null;
  if (!slab(span, ray.oy, ray.dy, yHi - g.ny * g.step, yHi)) return null;
  if (!slab(span, ray.oz, ray.dz, g.z0, g.z0 + g.nz * g.cl)) return null;
  return span;
}

const clampIndex = (v, n) => (v < 0 ? 0 : v >= n ? n - 1 : v);

// Walks the ray through one grid. `hitT(instIdx)` gives the distance to that
// cell's box along the ray (rayBoxT), or -1 for a hidden cell or a miss.
// Returns { t, idx } of the nearest box hit, or null.
export function walkGrid(g, ray, hitT) {
  const span = clipToGrid(g, ray);
  if (!span) return null;
  const [t0, t1] = span;
  // Lattice coordinates grow with x, downwards from the top face, and with z.
  const yHi = g.yTop + g.step / 2;
  const dir = [ray.dx / g.cw, -ray.dy / g.step, ray.dz / g.cl];
  const at = [
    (ray.ox + ray.dx * t0 - g.x0) / g.cw,
    (yHi - (ray.oy + ray.dy * t0)) / g.step,
    (ray.oz + ray.dz * t0 - g.z0) / g.cl,
  ];
  const n = [g.nx, g.ny, g.nz];
  const cell = [0, 1, 2].map((a) => clampIndex(Math.floor(at[a]), n[a]));
  const stepA = [0, 0, 0], tNext = [Infinity, Infinity, Infinity], tDelta = [Infinity, Infinity, Infinity];
  for (let a = 0; a < 3; a++) {
    if (dir[a] > 0) {
      stepA[a] = 1;
      tDelta[a] = 1 / dir[a];
      tNext[a] = t0 + (cell[a] + 1 - at[a]) / dir[a];
    } else if (dir[a] < 0) {
      stepA[a] = -1;
      tDelta[a] = -1 / dir[a];
      tNext[a] = t0 + (cell[a] - at[a]) / dir[a];
    }
  }
  const { cells, nx, nz } = g;
  for (;;) {
    const idx = cells[(cell[1] * nz + cell[2]) * nx + cell[0]];
    if (idx >= 0) {
      const t = hitT(idx);
      if (t >= 0) return { t, idx };
    }
    // the axis whose next lattice face comes first
    const a = tNext[0] <= tNext[1] ? (tNext[0] <= tNext[2] ? 0 : 2) : (tNext[1] <= tNext[2] ? 1 : 2);
    if (tNext[a] > t1) return null;
    cell[a] += stepA[a];
    if (cell[a] < 0 || cell[a] >= n[a]) return null;
    tNext[a] += tDelta[a];
  }
}

// The nearest hit over several grids.
export function pickGrids(grids, ray, hitT) {
  let best = null;
  for (const g of grids) {
    const h = walkGrid(g, ray, hitT);
    if (h && (!best || h.t < best.t)) best = h;
  }
  return best;
}
