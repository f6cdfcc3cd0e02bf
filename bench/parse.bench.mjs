// Readings-file parse throughput: a single-file load's parsing work (line
// preparation with the comment strip, header test, value column, dimensions)
// against d3-dsv's CSV row parser on the same text, in the same process.
// Prints one JSON line per figure; the ratio is ours over d3-dsv (>= 1 means
// no slower).
import { csvParseRows } from 'd3-dsv';
import { planLoad } from '../ui/import/readings-file.js';

// A fixed-seed generator, so every run parses the same files.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const reading = (r) => (6 + r() * 26).toFixed(1);

// Coordinates over 50 rows by 26 positions, bars counting up; header line first.
function withHeader(rows) {
  const r = rng(7);
  const out = ['layer,row,position,value'];
  for (let i = 0; i < rows; i++) {
    out.push(`${Math.floor(i / 1300) + 1},${Math.floor(i / 26) % 50 + 1},${i % 26 + 1},${reading(r)}`);
  }
  return out.join('\n') + '\n';
}

function plain(rows) {
  const r = rng(11);
  const out = [];
  for (let i = 0; i < rows; i++) out.push(reading(r));
  return out.join('\n') + '\n';
}

// The same result d3-dsv needs to be comparable: the value column as numbers.
const d3Reads = {
  header: (text) => csvParseRows(text, (row, i) => (i === 0 ? null : +row[3])),
  plain: (text) => csvParseRows(text, (row) => +row[0]),
};

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function time(fn) {
  const t0 = process.hrtime.bigint();
  const out = fn();
  return { ms: Number(process.hrtime.bigint() - t0) / 1e6, out };
}

const WORKLOADS = [
  { name: 'header_coords_65k', kind: 'header', rows: 65_000, runs: 15 },
  { name: 'plain_65k', kind: 'plain', rows: 65_000, runs: 15 },
  { name: 'header_coords_1m', kind: 'header', rows: 1_000_000, runs: 5 },
  { name: 'plain_1m', kind: 'plain', rows: 1_000_000, runs: 5 },
];

const emit = (figure, w, value, unit, extra = {}) =>
  console.log(JSON.stringify({ bench: 'parse', figure, workload: w.name, value, unit, rows: w.rows, ...extra }));

for (const w of WORKLOADS) {
  const text = w.kind === 'header' ? withHeader(w.rows) : plain(w.rows);
  const ours = () => planLoad(text);
  const theirs = () => d3Reads[w.kind](text);

  // Same readings from both, or the comparison means nothing.
  const a = ours().nums;
  const b = theirs();
  if (a.length !== w.rows || b.length !== w.rows || a.some((v, i) => v !== b[i])) {
    throw new Error(`${w.name}: the two parsers disagree`);
  }
  for (let i = 0; i < 5; i++) { ours(); theirs(); }

  const tOurs = [];
  const tTheirs = [];
  // Alternate, so drift in the machine's speed hits both alike.
  for (let i = 0; i < w.runs; i++) {
    tOurs.push(time(ours).ms);
    tTheirs.push(time(theirs).ms);
  }
  const ourRate = w.rows / (median(tOurs) / 1000);
  const theirRate = w.rows / (median(tTheirs) / 1000);
  emit('rows_per_s', w, Math.round(ourRate), 'rows/s', { parser: 'tarnwell', median_ms: Math.round(median(tOurs) * 10) / 10 });
  emit('rows_per_s', w, Math.round(theirRate), 'rows/s', { parser: 'd3-dsv', median_ms: Math.round(median(tTheirs) * 10) / 10 });
  emit('throughput_ratio', w, Math.round((ourRate / theirRate) * 100) / 100, 'x', { target: '>= 1' });
}
