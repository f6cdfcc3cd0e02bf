// Cutting user texts (names, labels, error texts) by the characters a reader
// sees, never inside one: a cut by UTF-16 units splits an emoji into a broken
// half, and a cut by code points strips the accent off a letter written with
// a combining mark.

let segmenter;

function graphemeSegmenter() {
  if (segmenter === undefined) {
    segmenter = typeof Intl === 'object' && typeof Intl.Segmenter === 'function'
      ? new Intl.Segmenter(undefined, { granularity: 'grapheme' })
      : null;
  }
  return segmenter;
}

const MARK = /^\p{M}$/u;
const ZWJ = '\u200d';

// Code points with every combining mark (and variation selector) kept on the
// character before it, and characters joined by a zero-width joiner kept
// together: the characters of a text where the platform cannot split
// grapheme clusters itself.
export function codePointClusters(text) {
  const out = [];
  for (const cp of String(text)) {
    const last = out.length - 1;
    if (last >= 0 && (MARK.test(cp) || cp === ZWJ || out[last].endsWith(ZWJ))) out[last] += cp;
    else out.push(cp);
  }
  return out;
}

// The characters of `text` as a reader counts them, in order.
export function textChars(text) {
  const s = String(text);
  const seg = graphemeSegmenter();
  if (!seg) return codePointClusters(s);
  return Array.from(seg.segment(s), (part) => part.segment);
}

// The first `n` characters of `text` (all of it when it has no more).
export function firstChars(text, n) {
  const s = String(text);
  // Every character is at least one UTF-16 unit.
  if (s.length <= n) return s;
  return textChars(s).slice(0, Math.max(0, n)).join('');
}

// `text` as it is when it has at most `max` characters, else its first
// max − 1 characters followed by `mark`.
export function cutText(text, max, mark = '…') {
  const s = String(text);
  if (s.length <= max) return s;
  const chars = textChars(s);
  return chars.length > max ? chars.slice(0, Math.max(0, max - 1)).join('') + mark : s;
}
