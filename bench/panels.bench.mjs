// Recolouring a built scene in place and refreshing the statistics of a large
// stack: the work behind a scheme or range change. One JSON line per figure.
import { makeStack } from '../ui/model/stack.js';
import { display } from '../ui/model/display-settings.js';
import { recolorScene } from '../ui/scene/recolor.js';
import { stackStats } from '../ui/model/statistics.js';

const CELLS = 50000;

function median(fn, runs = 15) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    fn();
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  return times.sort((a, b) => a - b)[Math.floor(runs / 2)];
}

// A mesh shaped like the 3D library's instanced mesh: one colour buffer.
const buffer = new Float32Array(CELLS * 3);
const mesh = {
  count: CELLS,
  instanceColor: { array: buffer, needsUpdate: false },
  setColorAt(i, c) { buffer[i * 3] = c.r; buffer[i * 3 + 1] = c.g; buffer[i * 3 + 2] = c.b; },
};
const color = { r: 0, g: 0, b: 0, setRGB(r, g, b) { this.r = r; this.g = g; this.b = b; } };
const meta = Array.from({ length: CELLS }, (_, i) => ({ v: 6 + (i * 37 % 260) / 10 }));
const schemes = ['heat', 'viridis', 'iron'];
let k = 0;
const recolor = median(() => {
  display.scheme = schemes[k++ % schemes.length];
  recolorScene({ mesh, meta, labels: [], color, makeSprite: null });
});
console.log(JSON.stringify({ bench: 'recolor', figure: 'instances_50k_ms', value: +recolor.toFixed(2), unit: 'ms' }));

const st = makeStack(0);
Object.assign(st, { nLayers: 50, nRows: 40, nPos: 25 });
st.data = meta.map((m) => m.v);
const stats = median(() => stackStats(st));
console.log(JSON.stringify({ bench: 'statistics', figure: 'readings_50k_ms', value: +stats.toFixed(2), unit: 'ms' }));
