// Text in the reports. The PDF library's standard fonts encode only the
// WinAnsi characters; anything else (σ, ≥, Polish, Cyrillic, Greek names)
// would come out as wrong letters. A text holding such a character is drawn
// in an embedded TrueType font instead (DejaVu Sans, which the library
// subsets to the glyphs used), and a character that font lacks (emoji, CJK)
// is printed as U+FFFD so nothing is silently dropped or garbled.

import { textChars } from '../model/text-cut.js';

// Code points 0x80-0x9F of WinAnsi; the rest of Latin-1 maps one to one.
const WINANSI_HIGH = new Set([...'€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ'].map((c) => c.codePointAt(0)));

export const REPLACEMENT_CHAR = '\uFFFD';
const UNICODE_FAMILY = 'TwUnicode';

export function isWinAnsiText(s) {
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff) || c === 10) continue;
    if (!WINANSI_HIGH.has(c)) return false;
  }
  return true;
}

// Text as the reports print it: line breaks unified, tabs as blanks, and the
// narrow no-break space of some locales' time formats as the no-break space
// the standard fonts have (else every date would need the embedded font).
export function plainText(v) {
  return String(v ?? '').replace(/\r\n?/g, '\n').replace(/\t/g, ' ').replace(/\u202f/g, '\u00a0');
}

// Where the TrueType data comes from: in the page, two inert elements that
// the page build fills; tests and benchmarks in node set their own source.
function pageFontSource(style) {
  const el = typeof document !== 'undefined'
    ? document.getElementById(style === 'bold' ? 'pdfFontSansBold' : 'pdfFontSans') : null;
  return el ? el.textContent.trim() : '';
}

let fontSource = pageFontSource;

// `fn(style)` gives the Base64 TrueType data of 'normal' or 'bold', or ''.
export function setPdfFontSource(fn) {
  fontSource = fn;
}

// Per document: the standard font last asked for, and which faces of the
// embedded font it holds. Each face is parsed on its first use in a
// document only: the library parses the whole font file when it is added.
const requested = new WeakMap();
const installed = new WeakMap();

function addFace(doc, style) {
  let faces = installed.get(doc);
  if (!faces) installed.set(doc, (faces = {}));
  if (!(style in faces)) {
    const data = fontSource(style);
    faces[style] = !!data;
    if (data) {
      const file = `${UNICODE_FAMILY}-${style}.ttf`;
      doc.addFileToVFS(file, data);
      doc.addFont(file, UNICODE_FAMILY, style);
    }
  }
  return faces[style];
}

// The embedded face for a requested style: bold for bold, else normal (italic
// text is ours and always WinAnsi); the other face when one is missing.
function unicodeStyle(doc, style) {
  const want = style === 'bold' ? 'bold' : 'normal';
  if (addFace(doc, want)) return want;
  const other = want === 'bold' ? 'normal' : 'bold';
  return addFace(doc, other) ? other : null;
}

// Sets the font for the texts that follow.
export function pdfFont(doc, family, style = 'normal', size) {
  requested.set(doc, { family, style });
  doc.setFont(family, style);
  if (size !== undefined) doc.setFontSize(size);
}

function current(doc) {
  return requested.get(doc) || { family: 'helvetica', style: 'normal' };
}

// Each character the embedded font lacks, and each control character, as U+FFFD.
function fitToFont(doc, s) {
  const font = doc.getFont().metadata;
  let out = '';
  for (const ch of s) {
    const c = ch.codePointAt(0);
    const ok = c === 10 || (c >= 0x20 && c <= 0xffff && !(c >= 0x7f && c < 0xa0) && font.characterToGlyph(c) !== 0);
    out += ok ? ch : REPLACEMENT_CHAR;
  }
  return out;
}

// Runs `draw(text)` with the font that can show `text`: the requested
// standard font when it can, else the embedded one; then the requested font
// is current again. Without the embedded font every character outside
// WinAnsi becomes "?", which is at least honest.
function withFontFor(doc, text, draw) {
  const req = current(doc);
  const all = Array.isArray(text) ? text.join('\n') : text;
  if (isWinAnsiText(all)) {
    doc.setFont(req.family, req.style);
    return draw(text);
  }
  const style = unicodeStyle(doc, req.style);
  if (!style) {
    const ascii = (s) => [...s].map((ch) => (isWinAnsiText(ch) ? ch : '?')).join('');
    return draw(Array.isArray(text) ? text.map(ascii) : ascii(text));
  }
  doc.setFont(UNICODE_FAMILY, style);
  try {
    return draw(Array.isArray(text) ? text.map((s) => fitToFont(doc, s)) : fitToFont(doc, text));
  } finally {
    doc.setFont(req.family, req.style);
  }
}

// doc.text with the right font for its characters; `text` a string or lines.
export function pdfText(doc, text, x, y, opts) {
  const t = Array.isArray(text) ? text.map(plainText) : plainText(text);
  withFontFor(doc, t, (s) => (opts ? doc.text(s, x, y, opts) : doc.text(s, x, y)));
}

// Lines of `text` that fit `width`, measured in the font that will draw them.
export function pdfSplit(doc, text, width) {
  return withFontFor(doc, plainText(text), (s) => doc.splitTextToSize(s, width));
}

// Width of `text` in the current font size, in document units.
export function pdfWidth(doc, text) {
  return withFontFor(doc, plainText(text), (s) => doc.getTextWidth(s));
}

// The PDF library: the page loads it in its head; node tests put it on globalThis.
export function pdfLibrary() {
  const lib = globalThis.jspdf;
  return lib && typeof lib.jsPDF === 'function' ? lib.jsPDF : null;
}

// A new A4 document in millimetres. Coordinates are written to 3 decimals
// (a thousandth of a point), which keeps big reports small and fast.
export function newPdfDoc(orientation = 'portrait') {
  const JsPDF = pdfLibrary();
  if (!JsPDF) throw new Error('PDF library not loaded.');
  return new JsPDF({ orientation, unit: 'mm', format: 'a4', compress: true, floatPrecision: 3 });
}

// `text` cut with "…" so that it fits `maxW` in the current font.
export function pdfFit(doc, text, maxW) {
  const s = plainText(text);
  if (pdfWidth(doc, s) <= maxW) return s;
  const chars = textChars(s);
  let lo = 0;
  let hi = chars.length;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (pdfWidth(doc, chars.slice(0, mid).join('') + '…') <= maxW) lo = mid;
    else hi = mid - 1;
  }
  return chars.slice(0, lo).join('').trimEnd() + '…';
}

// `text` in the current font at a size that fits `maxW`: the size shrinks as
// far as `minSize`, and only a text still too wide then is cut with "…". A
// name in a header keeps every character as long as it can be read. Leaves
// the chosen size current; returns the text to draw.
export function pdfFitSize(doc, text, maxW, minSize) {
  const s = plainText(text);
  const w = pdfWidth(doc, s);
  if (w <= maxW) return s;
  doc.setFontSize(Math.max(minSize, Math.floor(((doc.getFontSize() * maxW) / w) * 10) / 10));
  return pdfFit(doc, s, maxW);
}

// The splash screen's logo as a data URL for the report covers, or null.
export function splashLogo() {
  if (typeof document === 'undefined') return null;
  const img = document.querySelector('#vcSplash img');
  const src = img && img.getAttribute('src');
  return src ? src : null;
}

// Places logo `src` (a PNG data URL); one that cannot be placed is left out.
export function placeLogo(doc, src, x, y, w, h) {
  if (!src) return;
  try {
    doc.addImage(src, 'PNG', x, y, w, h);
  } catch {
    // a broken or missing logo never stops a report
  }
}
