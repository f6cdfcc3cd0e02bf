// Reports drawn in node with the real PDF library and the real embedded
// font, then read back with poppler's tools, as any PDF reader would.
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setPdfFontSource } from '../../ui/reports/pdf-text.js';
import { reportFontsBase64 } from '../../scripts/pdf-font.mjs';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const require = createRequire(import.meta.url);

// Makes the library and the fonts available as the page has them.
export function usePdfLibrary() {
  globalThis.jspdf = require('jspdf');
  const faces = reportFontsBase64(ROOT);
  setPdfFontSource((style) => (style === 'bold' ? faces.bold : faces.normal));
}

const dir = mkdtempSync(join(tmpdir(), 'tarnwell-pdf-'));
process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
let n = 0;

// A finished document, or its bytes, written to a file of its own.
export function pdfFile(docOrBytes) {
  const bytes = docOrBytes instanceof Uint8Array ? docOrBytes : new Uint8Array(docOrBytes.output('arraybuffer'));
  const path = join(dir, `r${++n}.pdf`);
  writeFileSync(path, bytes);
  return path;
}

// pdfinfo's fields: Pages, "Page size" and the rest, as text.
export function pdfInfo(path) {
  const out = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
  const info = {};
  for (const line of out.split('\n')) {
    const m = /^([^:]+):\s*(.*)$/.exec(line);
    if (m) info[m[1].trim()] = m[2].trim();
  }
  return info;
}

// The text of one page (from 1), or of all pages when none is given.
export function pdfTextOf(path, page) {
  const args = ['-enc', 'UTF-8', '-layout'];
  if (page) args.push('-f', String(page), '-l', String(page));
  return execFileSync('pdftotext', [...args, path, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 });
}

// The text of every page, one entry per page.
export function pdfPages(path) {
  return pdfTextOf(path).split('\f').slice(0, -1);
}

// Fonts used: pdffonts' name column.
export function pdfFonts(path) {
  return execFileSync('pdffonts', [path], { encoding: 'utf8' }).split('\n').slice(2)
    .filter(Boolean).map((l) => l.split(/\s+/)[0]);
}

// One page as a PNG at `dpi`; returns the PNG's path. `into` keeps it.
export function pdfPagePng(path, page, { dpi = 60, into } = {}) {
  const base = into || join(dir, `p${++n}`);
  execFileSync('pdftoppm', ['-png', '-r', String(dpi), '-f', String(page), '-l', String(page), '-singlefile', path, base]);
  return base + '.png';
}

// RGB of the pixel at (x, y) of a PNG that pdftoppm wrote, read through
// pdftoppm's own PPM output instead (no PNG decoder needed).
export function pdfPixel(path, page, xFrac, yFrac, dpi = 30) {
  const base = join(dir, `px${++n}`);
  execFileSync('pdftoppm', ['-r', String(dpi), '-f', String(page), '-l', String(page), '-singlefile', path, base]);
  const ppm = readFileSync(base + '.ppm');
  // header: P6\n<w> <h>\n255\n
  const header = ppm.toString('latin1', 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  const [w, h] = [Number(header[1]), Number(header[2])];
  const off = header[0].length;
  const x = Math.min(w - 1, Math.floor(xFrac * w));
  const y = Math.min(h - 1, Math.floor(yFrac * h));
  const i = off + (y * w + x) * 3;
  return [ppm[i], ppm[i + 1], ppm[i + 2]];
}

// The words of one page with their boxes in points from the top left.
export function pdfWords(path, page) {
  const html = execFileSync('pdftotext', ['-bbox', '-enc', 'UTF-8', '-f', String(page), '-l', String(page), path, '-'],
    { encoding: 'utf8', maxBuffer: 64 << 20 });
  const words = [];
  const re = /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g;
  const unescape = (s) => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&');
  for (let m; (m = re.exec(html));) {
    const [x0, y0, x1, y1] = m.slice(1, 5).map(Number);
    words.push({ text: unescape(m[5]), x0, y0, x1, y1, cx: (x0 + x1) / 2, cy: (y0 + y1) / 2 });
  }
  return words;
}

export const MM = 72 / 25.4; // points per millimetre
