// Random but sound workspaces for the round-trip tests: several kilns, names
// and notes with markup and non-Latin text, any colour, hidden bars, gaps
// from 0, counts at their limits, readings with empty cells, every display
// setting and camera value. Deterministic for a seed.

// xorshift32: the same sequence for the same seed everywhere.
export function makeRng(seed) {
  let x = seed >>> 0 || 0x9e3779b9;
  const next = () => {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    return x / 0x100000000;
  };
  const int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  const pick = (list) => list[int(0, list.length - 1)];
  const chance = (p) => next() < p;
  // A number with a few decimals that JSON writes and reads back exactly.
  const real = (lo, hi, decimals = 3) => {
    const v = Number((lo + next() * (hi - lo)).toFixed(decimals));
    return v === 0 ? 0 : v;
  };
  return { next, int, pick, chance, real };
}

const WORDS = [
  'North', 'Kiln #3', '<b>door</b>', '<img src=x onerror=alert(1)>', 'Сушка', 'Ξήρανση', 'Suszarnia łąka', '乾燥室',
  '🌲 spruce', 'a,b', 'say "hi"', "O'Brien", 'tab\there', 'line\nbreak', '&amp; &lt;', '../up', 'C:\\kilns', '%20', ' ',
];
export const SCHEME_KEYS = ['heat', 'cool', 'forge', 'plasma', 'viridis', 'cividis', 'bluorg', 'iron', 'whthot'];
export const MAPPING_CHOICES = {
  mapLayerDir: ['topdown', 'bottomup'],
  mapRowDir: ['frontback', 'backfront'],
  mapReadOrder: ['rowmajor', 'colmajor', 'layermajor'],
  mapPosDir: ['leftright', 'rightleft'],
};
const ORIENT_KEYS = ['top', 'bottom', 'left', 'right', 'front', 'back'];

function text(rng, allowEmpty) {
  if (allowEmpty && rng.chance(0.25)) return '';
  const n = rng.int(1, 3);
  return Array.from({ length: n }, () => rng.pick(WORDS)).join(rng.pick([' ', '', '/', '·']));
}

function colour(rng) {
  const hex = Array.from({ length: 6 }, () => rng.pick('0123456789abcdefABCDEF'.split(''))).join('');
  return '#' + hex;
}

function count(rng, max) {
  return rng.chance(0.3) ? rng.pick([1, max]) : rng.int(1, max);
}

export function randomStack(rng, id, maxReadings = 60) {
  const nLayers = count(rng, 50);
  const hidden = [];
  for (let i = 0; i < nLayers; i++) if (rng.chance(0.2)) hidden.push(i);
  // in the order the bars were hidden, not sorted
  for (let i = hidden.length - 1; i > 0; i--) {
    const j = rng.int(0, i);
    [hidden[i], hidden[j]] = [hidden[j], hidden[i]];
  }
  const n = rng.chance(0.15) ? 0 : rng.int(1, maxReadings);
  const data = Array.from({ length: n }, () => (rng.chance(0.1) ? null : rng.real(-5, 80, rng.int(0, 4))));
  return {
    id,
    name: text(rng, false).trim() || 'Stack ' + (id + 1),
    color: colour(rng),
    notes: text(rng, true),
    data,
    nLayers,
    nRows: count(rng, 50),
    nPos: count(rng, 26),
    barL: rng.real(0.5, 60),
    barW: rng.real(0.5, 20),
    barH: rng.real(0.1, 5),
    barGap: rng.chance(0.3) ? rng.pick([0, 4]) : rng.int(0, 16) * 0.25,
    posX: rng.chance(0.3) ? 0 : rng.real(-200, 200),
    posY: rng.chance(0.3) ? 0 : rng.real(-20, 40),
    posZ: rng.chance(0.3) ? 0 : rng.real(-200, 200),
    visibleLayers: hidden,
  };
}

export function randomSettings(rng) {
  return {
    globals: {
      minT: rng.real(-20, 40, 2),
      maxT: rng.real(10, 120, 2),
      scheme: rng.pick(SCHEME_KEYS),
      fillAlpha: Number((rng.int(1, 20) * 0.05).toFixed(2)),
      edgeAlpha: Number((rng.int(0, 20) * 0.05).toFixed(2)),
      showVal: rng.chance(0.5),
      showEdge: rng.chance(0.5),
      showBox: rng.chance(0.5),
      showGap: rng.chance(0.5),
      showAnn: rng.chance(0.5),
      showOvenFloor: rng.chance(0.5),
      showCompass: rng.chance(0.5),
    },
    mapping: Object.fromEntries(Object.entries(MAPPING_CHOICES).map(([k, v]) => [k, rng.pick(v)])),
    compass: Object.fromEntries(ORIENT_KEYS.map((k) => [k, text(rng, false)])),
    camera: {
      theta: rng.real(-12, 12, 4),
      phi: rng.real(0.05, Math.PI - 0.05, 4),
      r: rng.real(2, 800, 2),
      px: rng.real(-100, 100),
      py: rng.real(-100, 100),
      pz: rng.real(-100, 100),
    },
  };
}

export function randomKiln(rng, index, maxReadings) {
  const stacks = Array.from({ length: rng.int(1, 4) }, (_, i) => randomStack(rng, i, maxReadings));
  const s = randomSettings(rng);
  return {
    name: text(rng, false).trim() || 'Kiln ' + (index + 1),
    stacks,
    activeStackId: rng.int(0, stacks.length - 1),
    globals: s.globals,
    mapping: s.mapping,
    compass: s.compass,
    camera: s.camera,
  };
}

// { kilns, activeKilnId }: the active kiln's entry is also the live kiln.
export function randomWorkspace(rng, { maxReadings = 60 } = {}) {
  const kilns = Array.from({ length: rng.int(1, 4) }, (_, i) => randomKiln(rng, i, maxReadings));
  return { kilns, activeKilnId: rng.int(0, kilns.length - 1) };
}
