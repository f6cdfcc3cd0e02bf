// The TrueType data the page carries for report text outside WinAnsi: DejaVu
// Sans from the npm package, with the tables the PDF library never reads left
// out. The library parses and copies every table it keeps into each document
// that uses the font, byte by byte; the glyph names (post keeps only its
// metrics), the layout tables (GPOS, GSUB, kern, ...) and the cmap subtables
// it does not use made a report with one "≥" take a second longer. Glyphs,
// metrics, names and the Unicode BMP cmap are kept exactly as they are.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const KEEP = ['OS/2', 'cmap', 'cvt ', 'fpgm', 'glyf', 'head', 'hhea', 'hmtx', 'loca', 'maxp', 'name', 'post', 'prep'];

function tables(buf) {
  const n = buf.readUInt16BE(4);
  const out = new Map();
  for (let i = 0; i < n; i++) {
    const rec = 12 + i * 16;
    const tag = buf.toString('latin1', rec, rec + 4);
    const offset = buf.readUInt32BE(rec + 8);
    const length = buf.readUInt32BE(rec + 12);
    out.set(tag, buf.subarray(offset, offset + length));
  }
  return out;
}

// Only the Windows Unicode BMP subtable (platform 3, encoding 1, format 4).
function windowsBmpCmap(cmap) {
  const count = cmap.readUInt16BE(2);
  for (let i = 0; i < count; i++) {
    const platform = cmap.readUInt16BE(4 + i * 8);
    const encoding = cmap.readUInt16BE(6 + i * 8);
    const offset = cmap.readUInt32BE(8 + i * 8);
    if (platform === 3 && encoding === 1 && cmap.readUInt16BE(offset) === 4) {
      const sub = cmap.subarray(offset, offset + cmap.readUInt16BE(offset + 2));
      const head = Buffer.alloc(12);
      head.writeUInt16BE(0, 0);
      head.writeUInt16BE(1, 2);
      head.writeUInt16BE(3, 4);
      head.writeUInt16BE(1, 6);
      head.writeUInt32BE(12, 8);
      return Buffer.concat([head, sub]);
    }
  }
  throw new Error('the font has no Windows Unicode BMP cmap');
}

// post format 3: the same metrics, no glyph names.
function postWithoutNames(post) {
  const out = Buffer.from(post.subarray(0, 32));
  out.writeUInt32BE(0x00030000, 0);
  return out;
}

function checksum(buf) {
  let sum = 0;
  const padded = Buffer.concat([buf, Buffer.alloc((4 - (buf.length % 4)) % 4)]);
  for (let i = 0; i < padded.length; i += 4) sum = (sum + padded.readUInt32BE(i)) >>> 0;
  return sum;
}

export function trimTrueType(font) {
  const src = tables(font);
  const kept = new Map();
  for (const tag of KEEP) {
    if (!src.has(tag)) continue;
    let data = Buffer.from(src.get(tag));
    if (tag === 'cmap') data = windowsBmpCmap(data);
    if (tag === 'post') data = postWithoutNames(data);
    if (tag === 'head') data.writeUInt32BE(0, 8);
    kept.set(tag, data);
  }
  const n = kept.size;
  const log2 = Math.floor(Math.log2(n));
  const header = Buffer.alloc(12 + n * 16);
  header.writeUInt32BE(font.readUInt32BE(0), 0);
  header.writeUInt16BE(n, 4);
  header.writeUInt16BE(2 ** log2 * 16, 6);
  header.writeUInt16BE(log2, 8);
  header.writeUInt16BE(n * 16 - 2 ** log2 * 16, 10);
  const bodies = [];
  let offset = header.length;
  let headAt = 0;
  [...kept.keys()].sort().forEach((tag, i) => {
    const data = kept.get(tag);
    const rec = 12 + i * 16;
    header.write(tag, rec, 'latin1');
    header.writeUInt32BE(checksum(data), rec + 4);
    header.writeUInt32BE(offset, rec + 8);
    header.writeUInt32BE(data.length, rec + 12);
    if (tag === 'head') headAt = offset;
    const padded = Buffer.concat([data, Buffer.alloc((4 - (data.length % 4)) % 4)]);
    bodies.push(padded);
    offset += padded.length;
  });
  const out = Buffer.concat([header, ...bodies]);
  out.writeUInt32BE((0xb1b0afba - checksum(out)) >>> 0, headAt + 8);
  return out;
}

// Base64 of the two faces, as the page and the tests embed them.
export function reportFontsBase64(root) {
  const face = (file) => trimTrueType(readFileSync(join(root, 'node_modules/dejavu-fonts-ttf/ttf', file))).toString('base64');
  return { normal: face('DejaVuSans.ttf'), bold: face('DejaVuSans-Bold.ttf') };
}
