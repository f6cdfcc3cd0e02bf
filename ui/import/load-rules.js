// The rules of putting readings into a stack, as pure functions: the counts,
// the stack's name, the colour range and the demo readings.

// What the layout controls offer. A count from a file or fitted to it above
// these would build a scene nobody can use (or hang the page); it is capped.
export const COUNT_LIMITS = Object.freeze({ nLayers: 50, nRows: 50, nPos: 26 });

const COUNT_WORDS = { nLayers: 'Bar', nRows: 'Row', nPos: 'Position' };

// Whole-number rounding of the system: halves go up, and a stack has at least one bar.
const fitBars = (q) => Math.max(1, Math.floor(q + 0.5));

// The stack's counts after a load of n readings.
// stack: the current nLayers, nRows and nPos; dims: detected dimensions or
// absent. Returns the counts, the rounding note (or null) and the list of
// counts that had to be capped, each with the value found.
export function fitCounts(n, stack, dims, autoFit) {
  const counts = { nLayers: stack.nLayers, nRows: stack.nRows, nPos: stack.nPos };
  const capped = [];
  const cap = (key, value, source) => {
    if (value > COUNT_LIMITS[key]) {
      capped.push({ key, value, max: COUNT_LIMITS[key], source });
      return COUNT_LIMITS[key];
    }
    return value;
  };
  let rounding = null;
  if (dims) {
    counts.nRows = cap('nRows', dims.nRows, 'file');
    counts.nPos = cap('nPos', dims.nPos, 'file');
    counts.nLayers = autoFit
      ? cap('nLayers', fitBars(n / (counts.nRows * counts.nPos)), 'fit')
      : cap('nLayers', dims.nLayers, 'file');
  } else if (autoFit) {
    const q = n / (counts.nRows * counts.nPos);
    const bars = fitBars(q);
    counts.nLayers = cap('nLayers', bars, 'fit');
    if (!Number.isInteger(q)) rounding = { n, nRows: counts.nRows, nPos: counts.nPos, q, nLayers: bars };
  }
  // A capped bar count makes the rounding note wrong; the cap warning replaces it.
  if (capped.some((c) => c.key === 'nLayers')) rounding = null;
  return { counts, rounding, capped };
}

export function roundingText({ n, nRows, nPos, q, nLayers }) {
  return n + ' readings ÷ (' + nRows + 'R × ' + nPos + 'P) = ' + q.toFixed(2) + ' — ' + 'rounded to ' + nLayers +
    'L. Adjust rows/positions in Settings if needed.';
}

export function cappedText(capped, n) {
  const parts = capped.map((c) => COUNT_WORDS[c.key] + ' count ' + c.value +
    (c.source === 'file' ? ' in the file' : ' fitted to the readings') +
    ' exceeds the maximum of ' + c.max + ' — capped at ' + c.max + '.');
  return parts.join(' ') + ' All ' + n + ' readings are kept.';
}

// The file name without a final .csv, then without a final .txt, in any letter case.
export function baseName(fileName) {
  return String(fileName).replace(/\.csv$/i, '').replace(/\.txt$/i, '');
}

// A name another loaded stack already bears takes the smallest free suffix
// _2, _3, …; a suffix is free when no other stack, loaded or empty, bears it.
export function loadedStackName(fileName, target, stacks) {
  const base = baseName(fileName);
  const others = stacks.filter((s) => s !== target);
  if (!others.some((s) => s.data.length > 0 && s.name === base)) return base;
  const taken = new Set(others.map((s) => s.name));
  let k = 2;
  while (taken.has(base + '_' + k)) k++;
  return base + '_' + k;
}

// The whole numbers that enclose every reading of the given stacks, or null
// when none holds a reading. Loops, not Math.min(...list): a list can hold a
// million readings.
export function colourRangeOf(stacks) {
  let lo = Infinity;
  let hi = -Infinity;
  for (const st of stacks) {
    for (const v of st.data) {
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  if (lo > hi) return null;
  return { minT: Math.floor(lo), maxT: Math.ceil(hi) };
}

export const DEMO_COUNTS = Object.freeze({ nLayers: 10, nRows: 8, nPos: 6 });

// The demo stack: dry top bar, wet bottom bar, dry side positions, wet end
// rows and a wet centre, with noise; one decimal, within 6 to 32 %.
export function demoReadings(random = Math.random) {
  const out = [];
  for (let li = 0; li < DEMO_COUNTS.nLayers; li++) {
    for (let ri = 0; ri < DEMO_COUNTS.nRows; ri++) {
      for (let pi = 0; pi < DEMO_COUNTS.nPos; pi++) {
        let v = 9 + 2 * li;
        if (pi === 0 || pi === 5) v -= 2.5;
        if (ri === 0 || ri === 7) v += 1.8;
        if (pi === 2 || pi === 3) v += 1.2;
        v += (random() - 0.5) * 3.5;
        v = Math.min(32, Math.max(6, v));
        out.push(Number(v.toFixed(1)));
      }
    }
  }
  return out;
}
