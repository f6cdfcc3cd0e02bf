// Draws Tarnwell's icon files: a dark navy rounded square holding a four by
// three grid of rounded cells coloured from blue through green and amber to
// red (the moisture ramp), with an amber arc beneath. Run with node from the
// repository root: node icons/make-icons.mjs. The page build imports `png`
// for the splash screen's logo, so importing this file writes nothing.
import { deflateSync } from 'node:zlib';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

const NAVY = [0x0b, 0x16, 0x30];
const AMBER = [0xf5, 0x9e, 0x0b];
const RAMP = [[0x3b, 0x82, 0xf6], [0x22, 0xc5, 0x5e], [0xf5, 0x9e, 0x0b], [0xef, 0x44, 0x44]];

// Signed distance to a rounded rectangle (negative inside), in pixels.
function roundedRect(px, py, x, y, w, h, r) {
  const cx = Math.max(Math.abs(px - (x + w / 2)) - (w / 2 - r), 0);
  const cy = Math.max(Math.abs(py - (y + h / 2)) - (h / 2 - r), 0);
  const inner = Math.min(Math.max(Math.abs(px - (x + w / 2)) - (w / 2 - r), Math.abs(py - (y + h / 2)) - (h / 2 - r)), 0);
  return Math.hypot(cx, cy) + inner - r;
}

const coverage = (d) => Math.min(Math.max(0.5 - d, 0), 1);

function draw(size) {
  const px = new Uint8Array(size * size * 4);
  const s = size / 256; // designed on a 256 grid
  const cells = [];
  const cols = [0, 1, 2, 3];
  const widths = [44, 44, 44, 30]; // the last column narrower
  let x = 44;
  for (const c of cols) {
    for (let row = 0; row < 3; row++) {
      cells.push({ x: x * s, y: (52 + row * 40) * s, w: widths[c] * s, h: 32 * s, color: RAMP[c] });
    }
    x += widths[c] + 8;
  }
  for (let j = 0; j < size; j++) {
    for (let i = 0; i < size; i++) {
      const p = [i + 0.5, j + 0.5];
      let rgb = [0, 0, 0];
      let a = coverage(roundedRect(p[0], p[1], 8 * s, 8 * s, 240 * s, 240 * s, 48 * s));
      if (a > 0) rgb = NAVY.slice();
      for (const c of cells) {
        const k = coverage(roundedRect(p[0], p[1], c.x, c.y, c.w, c.h, 7 * s));
        for (let n = 0; n < 3; n++) rgb[n] = rgb[n] * (1 - k) + c.color[n] * k;
      }
      // The amber arc below the grid.
      const dx = p[0] - 128 * s;
      const dy = p[1] - 150 * s;
      const ring = Math.abs(Math.hypot(dx, dy) - 74 * s) - 6 * s;
      if (dy > 40 * s) {
        const k = coverage(ring);
        for (let n = 0; n < 3; n++) rgb[n] = rgb[n] * (1 - k) + AMBER[n] * k;
      }
      const o = (j * size + i) * 4;
      px.set([Math.round(rgb[0]), Math.round(rgb[1]), Math.round(rgb[2]), Math.round(a * 255)], o);
    }
  }
  return px;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
export function png(size) {
  const rgba = draw(size);
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0; // filter: none
    Buffer.from(rgba.buffer, y * size * 4, size * 4).copy(raw, y * (size * 4 + 1) + 1);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Windows icon: PNG-compressed images in an ICO directory.
function ico(sizes) {
  const images = sizes.map(png);
  const dir = Buffer.alloc(6 + 16 * sizes.length);
  dir.writeUInt16LE(0, 0);
  dir.writeUInt16LE(1, 2);
  dir.writeUInt16LE(sizes.length, 4);
  let offset = dir.length;
  sizes.forEach((size, i) => {
    const e = 6 + 16 * i;
    dir[e] = size >= 256 ? 0 : size;
    dir[e + 1] = size >= 256 ? 0 : size;
    dir.writeUInt16LE(1, e + 4); // planes
    dir.writeUInt16LE(32, e + 6); // bits per pixel
    dir.writeUInt32LE(images[i].length, e + 8);
    dir.writeUInt32LE(offset, e + 12);
    offset += images[i].length;
  });
  return Buffer.concat([dir, ...images]);
}

// Apple icon set: PNG images under their size codes.
function icns(entries) {
  const parts = entries.map(([type, size]) => {
    const data = png(size);
    const head = Buffer.alloc(8);
    head.write(type, 0, 'ascii');
    head.writeUInt32BE(8 + data.length, 4);
    return Buffer.concat([head, data]);
  });
  const body = Buffer.concat(parts);
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'ascii');
  head.writeUInt32BE(8 + body.length, 4);
  return Buffer.concat([head, body]);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  writeFileSync(join(here, '32x32.png'), png(32));
  writeFileSync(join(here, '128x128.png'), png(128));
  writeFileSync(join(here, '128x128@2x.png'), png(256));
  writeFileSync(join(here, 'icon.ico'), ico([16, 24, 32, 48, 64, 128, 256]));
  writeFileSync(join(here, 'icon.icns'), icns([['icp4', 16], ['icp5', 32], ['icp6', 64], ['ic07', 128], ['ic08', 256]]));
  console.log('icons written');
}
