// The lattice ray walk that picks cells, against a brute-force test of every
// cell box on random stacks and rays: hits, misses, hidden bars, rays that
// start inside the stack, several stacks, and a gap pass moving the bars.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeStack } from '../../ui/model/stack.js';
import { stackGeometry, barCells, shownScale, latticeIndex, stackPickGrid } from '../../ui/scene/cells.js';
import { setGridCell, walkGrid, pickGrids, rayBoxT } from '../../ui/scene/lattice.js';

// A seeded generator, so a failure can be replayed.
function rng(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Boxes of every cell with a reading, as the build places them, and the
// stack's pick grid holding their indices; instance indices run on from `first`.
function placeStack(st, posDir, first, boxes) {
  const geo = stackGeometry(st);
  const grid = stackPickGrid(st);
  const [sx, sy, sz] = shownScale(geo);
  let idx = first;
  for (let li = 0; li < st.nLayers; li++) {
    for (const c of barCells(st, geo, li, posDir)) {
      boxes[idx] = { x: c.x, y: c.y, z: c.z, hx: sx / 2, hy: sy / 2, hz: sz / 2, li, stackId: st.id };
      const [ix, iy, iz] = latticeIndex(st, li, c.ri, c.pi, posDir);
      setGridCell(grid, ix, iy, iz, idx);
      idx++;
    }
  }
  return { grid, next: idx };
}

function randomStack(rand, id) {
  const st = makeStack(id);
  Object.assign(st, {
    nLayers: 1 + Math.floor(rand() * 7), nRows: 1 + Math.floor(rand() * 6), nPos: 1 + Math.floor(rand() * 6),
    barL: 4 + rand() * 20, barW: 2 + rand() * 8, barH: 0.3 + rand() * 1.5, barGap: rand() < 0.2 ? 0 : rand() * 2,
    posX: (rand() - 0.5) * 40, posY: (rand() - 0.5) * 6, posZ: (rand() - 0.5) * 40,
  });
  const n = st.nLayers * st.nRows * st.nPos;
  // some stacks end part-way, some have empty entries
  const len = rand() < 0.3 ? Math.floor(n * rand()) : n;
  st.data = Array.from({ length: len }, () => (rand() < 0.1 ? null : 5 + rand() * 20));
  for (let li = 0; li < st.nLayers; li++) if (rand() < 0.2) st.visibleLayers.add(li);
  return st;
}

function randomRay(rand, target) {
  // from somewhere around the stack towards a point near it
  const o = [target[0] + (rand() - 0.5) * 60, target[1] + (rand() - 0.5) * 40, target[2] + (rand() - 0.5) * 60];
  const p = [target[0] + (rand() - 0.5) * 12, target[1] + (rand() - 0.5) * 8, target[2] + (rand() - 0.5) * 12];
  return rayThrough(o, p);
}

function rayThrough(o, p) {
  const d = [p[0] - o[0], p[1] - o[1], p[2] - o[2]];
  const len = Math.hypot(...d);
  return { ox: o[0], oy: o[1], oz: o[2], dx: d[0] / len, dy: d[1] / len, dz: d[2] / len };
}

// Every box tested, as the Raycaster tests every instance.
function bruteForce(boxes, ray, shown) {
  let best = null;
  boxes.forEach((b, idx) => {
    if (!b || !shown(idx)) return;
    const t = rayBoxT(ray, b.x, b.y, b.z, b.hx, b.hy, b.hz);
    if (t >= 0 && (!best || t < best.t)) best = { t, idx };
  });
  return best;
}

function check(grids, boxes, ray, shown, label) {
  const hitT = (idx) => (shown(idx) ? rayBoxT(ray, boxes[idx].x, boxes[idx].y, boxes[idx].z, boxes[idx].hx, boxes[idx].hy, boxes[idx].hz) : -1);
  const got = pickGrids(grids, ray, hitT);
  const want = bruteForce(boxes, ray, shown);
  if (want === null) {
    assert.equal(got, null, `${label}: walk hit ${got && got.idx} where nothing is`);
    return 'miss';
  }
  assert.ok(got, `${label}: walk missed box ${want.idx} at ${want.t}`);
  assert.ok(Math.abs(got.t - want.t) < 1e-9, `${label}: distance ${got.t} != ${want.t}`);
  // two boxes can be met at the very same distance only on a shared face
  if (got.idx !== want.idx) assert.ok(Math.abs(got.t - want.t) < 1e-12, `${label}: box ${got.idx} != ${want.idx}`);
  return 'hit';
}

test('the walk finds the nearest shown cell box on random stacks and rays, both position directions', () => {
  const rand = rng(20240611);
  const seen = { hit: 0, miss: 0 };
  for (let s = 0; s < 150; s++) {
    const posDir = s % 2 ? 'rightleft' : 'leftright';
    const st = randomStack(rand, 0);
    const boxes = [];
    const { grid } = placeStack(st, posDir, 0, boxes);
    const shown = (idx) => !st.visibleLayers.has(boxes[idx].li);
    for (let r = 0; r < 40; r++) seen[check([grid], boxes, randomRay(rand, [st.posX, st.posY, st.posZ]), shown, `stack ${s} ray ${r}`)]++;
  }
  // the random rays are worth something only when they both hit and miss
  assert.ok(seen.hit > 1500 && seen.miss > 500, JSON.stringify(seen));
});

test('rays that start inside the stack: in a cell, in a gap, on axis-parallel lines', () => {
  const rand = rng(7);
  const st = Object.assign(makeStack(0), { barGap: 0.5 });
  st.data = Array.from({ length: 480 }, () => 5 + rand() * 20);
  const boxes = [];
  const { grid } = placeStack(st, 'leftright', 0, boxes);
  const all = () => true;
  for (let r = 0; r < 400; r++) {
    const o = [(rand() - 0.5) * 6, (rand() - 0.5) * 14.5, (rand() - 0.5) * 24];
    const p = [(rand() - 0.5) * 30, (rand() - 0.5) * 30, (rand() - 0.5) * 30];
    check([grid], boxes, rayThrough(o, p), all, `inside ${r}`);
  }
  // From the centre of the top front left cell straight down: its own far
  // face first, 0.485 below; the walk must not skip the cell it starts in.
  const c = boxes[0];
  const down = { ox: c.x, oy: c.y, oz: c.z, dx: 0, dy: -1, dz: 0 };
  const h = walkGrid(grid, down, (idx) => rayBoxT(down, boxes[idx].x, boxes[idx].y, boxes[idx].z, boxes[idx].hx, boxes[idx].hy, boxes[idx].hz));
  assert.deepEqual([h.idx, +h.t.toFixed(6)], [0, 0.485]);
  // from the middle of the first gap straight down: the top of bar 2
  const gap = { ox: c.x, oy: c.y - 0.75, oz: c.z, dx: 0, dy: -1, dz: 0 };
  check([grid], boxes, gap, all, 'gap down');
  // along a seam between two positions, parallel to the X axis: misses
  const seam = { ox: -20, oy: c.y, oz: c.z + 1.5, dx: 1, dy: 0, dz: 0 };
  assert.equal(check([grid], boxes, seam, all, 'seam'), 'miss');
});

test('hidden bars are looked through, and a stack hidden whole is missed', () => {
  const st = makeStack(0);
  st.data = Array.from({ length: 480 }, (_, i) => 10 + (i % 9));
  const boxes = [];
  const { grid } = placeStack(st, 'leftright', 0, boxes);
  const down = { ox: -2.5, oy: 30, oz: 10.5, dx: 0, dy: -1, dz: 0 };
  const hidden = new Set([0, 1, 2]);
  const shown = (idx) => !hidden.has(boxes[idx].li);
  const hitT = (idx) => (shown(idx) ? rayBoxT(down, boxes[idx].x, boxes[idx].y, boxes[idx].z, boxes[idx].hx, boxes[idx].hy, boxes[idx].hz) : -1);
  // bar 4 (index 3) is the first shown from above: its cell of row 1, position A
  const h = walkGrid(grid, down, hitT);
  assert.equal(boxes[h.idx].li, 3);
  assert.deepEqual([boxes[h.idx].x, boxes[h.idx].z], [-2.5, 10.5]);
  assert.equal(walkGrid(grid, down, () => -1), null);
});

test('several stacks: the nearest box of all; after a gap change the moved grid still finds the moved cells', () => {
  const rand = rng(99);
  for (let k = 0; k < 30; k++) {
    const list = [randomStack(rand, 0), randomStack(rand, 1), randomStack(rand, 2)];
    const boxes = [];
    const grids = [];
    let next = 0;
    for (const st of list) {
      const r = placeStack(st, 'leftright', next, boxes);
      grids.push(r.grid);
      next = r.next;
    }
    const byId = new Map(list.map((st) => [st.id, st]));
    const shown = (idx) => !byId.get(boxes[idx].stackId).visibleLayers.has(boxes[idx].li);
    for (let r = 0; r < 30; r++) check(grids, boxes, randomRay(rand, [0, 0, 0]), shown, `kiln ${k} ray ${r}`);

    // the gap pass: new heights for the cells and the grid's top and step
    const st = list[0];
    st.barGap += 1.25;
    const geo = stackGeometry(st);
    for (const b of boxes) if (b && b.stackId === st.id) b.y = geo.yTop - b.li * geo.step;
    Object.assign(grids[0], { yTop: geo.yTop, step: geo.step });
    for (let r = 0; r < 30; r++) check(grids, boxes, randomRay(rand, [st.posX, st.posY, st.posZ]), shown, `kiln ${k} moved ray ${r}`);
  }
});
