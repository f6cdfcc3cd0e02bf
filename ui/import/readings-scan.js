// Character-level scanning of readings text. A file of a million lines must
// parse in well under a second, so lines and cells are index ranges into the
// one text rather than strings of their own: nothing is allocated per line
// except the readings themselves.
//
// Rules kept here: lines end at LF (a CR before it is trimmed away with the
// line), cells are separated by runs of commas and tabs, and white space is
// the set String.prototype.trim removes.

const LF = 10;
const TAB = 9;
const COMMA = 44;
const PLUS = 43;
const MINUS = 45;
const DOT = 46;
const ZERO = 48;
const NINE = 57;

// Exact powers of ten: an integer below 2^53 divided by one of these is
// rounded exactly as parseFloat rounds the same decimal text.
const POW10 = [1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15];
const FAST_DIGITS = 15;
// Up to this many digits without an exponent a decimal is always finite.
const SAFE_DIGITS = 300;

export function isWhiteSpace(c) {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 160) return false;
  return c === 160 || c === 5760 || (c >= 8192 && c <= 8202) || c === 8232 || c === 8233 ||
    c === 8239 || c === 8287 || c === 12288 || c === 65279;
}

const isSep = (c) => c === COMMA || c === TAB;
const isDigit = (c) => c >= ZERO && c <= NINE;

function countLines(text) {
  let n = 1;
  for (let j = text.indexOf('\n'); j >= 0; j = text.indexOf('\n', j + 1)) n++;
  return n;
}

// The lines of a text as [start, end) pairs in one typed array, each trimmed,
// empty ones left out; with `strip`, each line ends right after its
// comment-free part.
export function lineRanges(text, strip) {
  const out = new Int32Array(2 * countLines(text));
  const len = text.length;
  let n = 0;
  let p = 0;
  while (p <= len) {
    let j = text.indexOf('\n', p);
    if (j < 0) j = len;
    let s = p;
    let e = j;
    while (s < e && isWhiteSpace(text.charCodeAt(s))) s++;
    while (e > s && isWhiteSpace(text.charCodeAt(e - 1))) e--;
    if (s < e) {
      out[n++] = s;
      out[n++] = strip ? strippedEnd(text, s, e) : e;
    }
    p = j + 1;
  }
  return out.subarray(0, n);
}

// One text and its line ranges for a list of line strings.
export function rangesOfLines(lines) {
  const out = new Int32Array(2 * lines.length);
  let p = 0;
  for (let i = 0; i < lines.length; i++) {
    out[2 * i] = p;
    out[2 * i + 1] = p + lines[i].length;
    p += lines[i].length + 1;
  }
  return { text: lines.join('\n'), ranges: out };
}

// End of the leading number of text[s, e) (after leading white space: an
// optional sign, digits with at most one point, an optional exponent), or -1
// when the cell has none. A number that is not finite counts as none.
export function numberEnd(text, s, e) {
  let i = s;
  while (i < e && isWhiteSpace(text.charCodeAt(i))) i++;
  const start = i;
  let c = i < e ? text.charCodeAt(i) : -1;
  if (c === PLUS || c === MINUS) i++;
  let digits = 0;
  while (i < e && isDigit(text.charCodeAt(i))) { i++; digits++; }
  if (i < e && text.charCodeAt(i) === DOT) {
    i++;
    while (i < e && isDigit(text.charCodeAt(i))) { i++; digits++; }
  }
  if (digits === 0) return -1;
  let exponent = false;
  c = i < e ? text.charCodeAt(i) : -1;
  if (c === 101 || c === 69) {
    let k = i + 1;
    const sc = text.charCodeAt(k);
    if (k < e && (sc === PLUS || sc === MINUS)) k++;
    const d0 = k;
    while (k < e && isDigit(text.charCodeAt(k))) k++;
    if (k > d0) { i = k; exponent = true; }
  }
  if ((exponent || digits > SAFE_DIGITS) && !Number.isFinite(parseFloat(text.slice(start, i)))) return -1;
  return i;
}

// The leading number of text[s, e) as a value, or NaN; NaN too when it is not finite.
//
// This runs once per cell of every file, millions of times for a large one,
// often before the engine has optimised it: the character tests are written
// out in the loops rather than called.
export function numberAt(text, s, e) {
  let i = s;
  let c = i < e ? text.charCodeAt(i) : -1;
  if (c < ZERO || c > NINE) {
    while (i < e && isWhiteSpace(text.charCodeAt(i))) i++;
    c = i < e ? text.charCodeAt(i) : -1;
  }
  const start = i;
  let neg = false;
  if (c === MINUS) { neg = true; i++; } else if (c === PLUS) i++;
  let m = 0;
  let digits = 0;
  let frac = 0;
  while (i < e && (c = text.charCodeAt(i)) >= ZERO && c <= NINE) { m = m * 10 + (c - ZERO); digits++; i++; }
  if (i < e && c === DOT) {
    i++;
    while (i < e && (c = text.charCodeAt(i)) >= ZERO && c <= NINE) { m = m * 10 + (c - ZERO); digits++; frac++; i++; }
  }
  // Plain short decimals are worked out here; everything else (exponents,
  // long digit strings, the word Infinity, no digits) goes to parseFloat.
  const exp = i < e && (c === 101 || c === 69);
  if (digits === 0 || digits > FAST_DIGITS || exp) {
    const v = parseFloat(text.slice(start, e));
    return Number.isFinite(v) ? v : NaN;
  }
  const v = frac === 0 ? m : m / POW10[frac];
  return neg ? -v : v;
}

// The leading integer of text[s, e): sign and decimal digits, or hexadecimal
// digits after 0x; NaN without a digit.
export function integerAt(text, s, e) {
  let i = s;
  while (i < e && isWhiteSpace(text.charCodeAt(i))) i++;
  const start = i;
  let neg = false;
  let c = i < e ? text.charCodeAt(i) : -1;
  if (c === MINUS) { neg = true; i++; } else if (c === PLUS) i++;
  if (c === ZERO || (i < e && text.charCodeAt(i) === ZERO)) {
    const x = text.charCodeAt(i + 1);
    if (i + 1 < e && (x === 120 || x === 88)) return parseInt(text.slice(start, e));
  }
  let m = 0;
  let digits = 0;
  while (i < e && isDigit(c = text.charCodeAt(i))) { m = m * 10 + (c - ZERO); digits++; i++; }
  if (digits === 0) return NaN;
  if (digits > FAST_DIGITS) return parseInt(text.slice(start, e), 10);
  return neg ? -m : m;
}

// A plain decimal that fills text[s, e) exactly: the comment strip leaves
// such a last cell, and so its whole line, as it is.
function isPlainDecimal(text, s, e) {
  let i = s;
  while (i < e && isWhiteSpace(text.charCodeAt(i))) i++;
  const c = i < e ? text.charCodeAt(i) : -1;
  if (c === PLUS || c === MINUS) i++;
  let digits = 0;
  let dot = false;
  for (; i < e; i++) {
    const d = text.charCodeAt(i);
    if (isDigit(d)) digits++;
    else if (d === DOT && !dot) dot = true;
    else return false;
  }
  return digits > 0 && digits <= SAFE_DIGITS;
}

// End of the leading number of the last cell of text[s, e) that has one, or
// -1 when no cell has a number.
export function lastNumberEnd(text, s, e) {
  let cs = e;
  while (cs > s && !isSep(text.charCodeAt(cs - 1))) cs--;
  if (isPlainDecimal(text, cs, e)) return e;
  let ce = e;
  for (;;) {
    const ne = numberEnd(text, cs, ce);
    if (ne >= 0) return ne;
    if (cs <= s) return -1;
    ce = cs;
    while (ce > s && isSep(text.charCodeAt(ce - 1))) ce--;
    cs = ce;
    while (cs > s && !isSep(text.charCodeAt(cs - 1))) cs--;
  }
}

// The comment strip as a range: the line ends right after the leading number
// of its last cell that has one; a line without such a cell stays whole.
export function strippedEnd(text, s, e) {
  const ne = lastNumberEnd(text, s, e);
  return ne < 0 ? e : ne;
}

// A line with every run of separators written as one comma. The common
// cases are left to the engine's own string search: a line without tabs or
// doubled commas is already so, and a tab-separated line without commas or
// doubled tabs only needs its tabs turned into commas.
export function singleCommas(line) {
  if (line.indexOf('\t') < 0) {
    if (line.indexOf(',,') < 0) return line;
  } else if (line.indexOf(',') < 0 && line.indexOf('\t\t') < 0) {
    return line.replaceAll('\t', ',');
  }
  const e = line.length;
  const cells = [];
  let i = 0;
  for (;;) {
    const cs = i;
    while (i < e && !isSep(line.charCodeAt(i))) i++;
    cells.push(line.slice(cs, i));
    if (i >= e) break;
    while (i < e && isSep(line.charCodeAt(i))) i++;
    if (i >= e) {
      cells.push('');
      break;
    }
  }
  return cells.join(',');
}

// Start of cell `col` of text[s, e), or -1 when the line has fewer cells.
export function cellStart(text, s, e, col) {
  let i = s;
  for (let k = 0; k < col; k++) {
    while (i < e && !isSep(text.charCodeAt(i))) i++;
    if (i >= e) return -1;
    while (i < e && isSep(text.charCodeAt(i))) i++;
  }
  return i;
}

export function cellEnd(text, i, e) {
  for (; i < e; i++) {
    const c = text.charCodeAt(i);
    if (c === COMMA || c === TAB) break;
  }
  return i;
}

// Reading lists are plain arrays (they are stored, copied and written out as
// such); sizing them up front spares a million appends their regrowth.
function sized(n) {
  return new Array(n);
}

// The leading numbers of column col of lines `from` on.
export function columnNumbers(text, ranges, col, from = 1) {
  const out = sized(Math.max(0, ranges.length / 2 - from));
  let k = 0;
  for (let r = from * 2; r < ranges.length; r += 2) {
    const e = ranges[r + 1];
    const cs = cellStart(text, ranges[r], e, col);
    if (cs < 0) continue;
    const v = numberAt(text, cs, cellEnd(text, cs, e));
    if (v === v) out[k++] = v;
  }
  out.length = k;
  return out;
}

// What the leading numbers of each of the first `ncols` columns of the lines
// of `text` (its line ranges), from line `from` on, come to: how many, their
// least and greatest, whether every one equals its 1-based place (an index
// column), and the first `keep` of them in order (all of them with keep =
// Infinity). One walk over each line's cells serves every column, so a wide
// file costs one pass over its text, not one per column; the lines are
// walked where they lie in the text, with no string made per line.
export function columnSummariesOf(text, ranges, ncols, keep, from = 1) {
  const count = new Int32Array(ncols);
  const min = new Float64Array(ncols).fill(Infinity);
  const max = new Float64Array(ncols).fill(-Infinity);
  const sequential = new Uint8Array(ncols).fill(1);
  const values = Array.from({ length: ncols }, () => []);
  for (let r = from * 2; r < ranges.length; r += 2) {
    const e = ranges[r + 1];
    let i = ranges[r];
    let c = 0;
    for (let col = 0; col < ncols; col++) {
      // Most cells of a wide file are plain short decimals: read as the walk
      // goes, they need no second look. Any other cell is measured first and
      // read by numberAt, which gives the same value for a plain one.
      let j = i;
      let m = 0;
      let digits = 0;
      let frac = 0;
      let d = j < e ? text.charCodeAt(j) : -1;
      const neg = d === MINUS;
      if (neg) d = ++j < e ? text.charCodeAt(j) : -1;
      while (d >= ZERO && d <= NINE) { m = m * 10 + (d - ZERO); digits++; d = ++j < e ? text.charCodeAt(j) : -1; }
      if (d === DOT) {
        d = ++j < e ? text.charCodeAt(j) : -1;
        while (d >= ZERO && d <= NINE) { m = m * 10 + (d - ZERO); digits++; frac++; d = ++j < e ? text.charCodeAt(j) : -1; }
      }
      let ce;
      let v;
      if (digits > 0 && digits <= FAST_DIGITS && (d === -1 || d === COMMA || d === TAB)) {
        ce = j;
        v = frac === 0 ? m : m / POW10[frac];
        if (neg) v = -v;
      } else {
        ce = cellEnd(text, i, e);
        v = numberAt(text, i, ce);
      }
      if (v === v) {
        const n = ++count[col];
        if (v < min[col]) min[col] = v;
        if (v > max[col]) max[col] = v;
        if (v !== n) sequential[col] = 0;
        if (n <= keep) values[col].push(v);
      }
      if (ce >= e) break;
      i = ce + 1;
      while (i < e && ((c = text.charCodeAt(i)) === COMMA || c === TAB)) i++;
    }
  }
  return values.map((vals, c) => ({ count: count[c], min: min[c], max: max[c], sequential: sequential[c] === 1, values: vals }));
}

// The same for a list of line strings.
export function columnSummaries(lines, ncols, keep, from = 1) {
  const { text, ranges } = rangesOfLines(lines);
  return columnSummariesOf(text, ranges, ncols, keep, from);
}

// Every leading number of every cell of lines `from` on, line by line, left to right.
export function allNumbers(text, ranges, from = 0) {
  const out = sized(Math.max(0, ranges.length / 2 - from));
  let k = 0;
  for (let r = from * 2; r < ranges.length; r += 2) {
    const e = ranges[r + 1];
    let i = ranges[r];
    for (;;) {
      const ce = cellEnd(text, i, e);
      const v = numberAt(text, i, ce);
      if (v === v) out[k++] = v;
      if (ce >= e) break;
      i = ce;
      while (i < e && isSep(text.charCodeAt(i))) i++;
    }
  }
  out.length = k;
  return out;
}

// Whether some line from `from` on holds more than one cell with a leading
// number; stops at the first such line.
export function hasLineOfSeveralNumbers(text, ranges, from = 0) {
  for (let r = from * 2; r < ranges.length; r += 2) {
    const e = ranges[r + 1];
    let i = ranges[r];
    let found = 0;
    for (;;) {
      const ce = cellEnd(text, i, e);
      const v = numberAt(text, i, ce);
      if (v === v && ++found > 1) return true;
      if (ce >= e) break;
      i = ce;
      while (i < e && isSep(text.charCodeAt(i))) i++;
    }
  }
  return false;
}

// The largest leading integer in each of the given columns, lines 1 on. One
// walk over each line's cells serves all the columns.
export function columnMaxima(text, ranges, cols) {
  const max = cols.map(() => 0);
  const last = Math.max(...cols);
  for (let r = 2; r < ranges.length; r += 2) {
    const e = ranges[r + 1];
    let i = ranges[r];
    for (let col = 0; col <= last; col++) {
      const ce = cellEnd(text, i, e);
      for (let j = 0; j < cols.length; j++) {
        if (cols[j] !== col) continue;
        const v = integerAt(text, i, ce);
        if (v > max[j]) max[j] = v;
      }
      if (ce >= e) break;
      i = ce;
      while (i < e && isSep(text.charCodeAt(i))) i++;
    }
  }
  return max;
}
