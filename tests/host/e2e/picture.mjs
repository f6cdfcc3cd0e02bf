// The pixels of a PNG as the web view's snapshot gives it (8 bits a
// channel, RGB or RGBA, not interlaced), and how many differ between two.
import assert from 'node:assert/strict';
import { inflateSync } from 'node:zlib';

export function pngPixels(png) {
  let at = 8;
  let width, height, channels;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      [width, height] = [body.readUInt32BE(0), body.readUInt32BE(4)];
      assert.ok(body[8] === 8 && body[12] === 0 && (body[9] === 2 || body[9] === 6), `a PNG of a kind not read here: ${body.toString('hex')}`);
      channels = body[9] === 6 ? 4 : 3;
    }
    if (type === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const line = width * channels;
  const pixels = Buffer.alloc(line * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (line + 1)];
    const src = raw.subarray(y * (line + 1) + 1, (y + 1) * (line + 1));
    const out = pixels.subarray(y * line, (y + 1) * line);
    const up = (i) => (y ? pixels[(y - 1) * line + i] : 0);
    for (let i = 0; i < line; i++) {
      const a = i >= channels ? out[i - channels] : 0;
      const b = up(i);
      const c = i >= channels ? up(i - channels) : 0;
      const p = a + b - c;
      const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      out[i] = (src[i] + predictor) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

export function changedPixels(a, b) {
  assert.deepEqual([a.width, a.height, a.channels], [b.width, b.height, b.channels], 'pictures of different sizes');
  let changed = 0;
  for (let i = 0; i < a.pixels.length; i += a.channels) {
    if (a.pixels.compare(b.pixels, i, i + a.channels, i, i + a.channels) !== 0) changed++;
  }
  return changed;
}
