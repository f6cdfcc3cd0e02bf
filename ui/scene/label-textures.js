// Label canvases and their textures, shared by every label kind of the scene.
//
// A label canvas is drawn at four times its canvas units, so one is a few
// hundred kilobytes to a megabyte: labels that look the same (same kind, text,
// colour and face) share one canvas and texture, and a shared canvas is drawn
// only when its texture's image is first asked for, which the renderer does
// when a label using it is first drawn. Most value labels and every hover face
// stay undrawn, and their canvases are never made. The textures belong to the
// build that made them and are released by its clear.
import { labelAnisotropy } from './scene-root.js';

const SCALE = 4;
// Canvas units of each kind, as drawn before the fourfold scale.
export const LABEL_KINDS = Object.freeze({
  value: [128, 64],
  tag: [128, 64],
  name: [256, 48],
  flag: [210, 72],
  floor: [256, 64],
  drop: [256, 64],
});

const cache = new Map();

// Dark ink on a pale pill, light ink on a dark one; r, g, b are 0..255.
export function labelInk(r, g, b) {
  const brightness = 0.299 * r / 255 + 0.587 * g / 255 + 0.114 * b / 255;
  return brightness > 0.45 ? 'rgba(0,0,0,0.92)' : 'rgba(255,255,255,0.95)';
}

// Channels 0..1 of a colour of the 3D library as whole numbers 0..255.
export function rgb255(color) {
  return [Math.round(color.r * 255), Math.round(color.g * 255), Math.round(color.b * 255)];
}

// A fresh canvas of `kind`, its context scaled to canvas units.
export function labelCanvas(kind) {
  const [w, h] = LABEL_KINDS[kind];
  const canvas = document.createElement('canvas');
  canvas.width = w * SCALE;
  canvas.height = h * SCALE;
  const ctx = canvas.getContext('2d');
  ctx.scale(SCALE, SCALE);
  return { canvas, ctx };
}

// The shared texture of `kind` under `key`; `draw()` makes its canvas on the
// first use of the texture's image.
export function sharedLabelTexture(kind, key, draw) {
  const k = kind + '|' + key;
  let entry = cache.get(k);
  if (!entry) {
    entry = { kind, canvas: null, texture: null };
    const tex = new window.THREE.Texture();
    Object.defineProperty(tex, 'image', {
      get() {
        if (!entry.canvas) entry.canvas = draw();
        return entry.canvas;
      },
      set() {},
      configurable: true,
    });
    tex.anisotropy = labelAnisotropy;
    tex.minFilter = window.THREE.LinearFilter;
    tex.generateMipmaps = false;
    tex.needsUpdate = true;
    entry.texture = tex;
    cache.set(k, entry);
  }
  return entry.texture;
}

// Drawn over all geometry.
export function labelMaterial(tex) {
  return new window.THREE.SpriteMaterial({ map: tex, transparent: true, depthWrite: false, depthTest: false });
}

function drawPill(kind, text, r, g, b, small) {
  const { canvas, ctx } = labelCanvas(kind);
  ctx.imageSmoothingEnabled = false;
  ctx.fillStyle = `rgba(${r},${g},${b},0.95)`;
  ctx.beginPath();
  ctx.roundRect(4, 10, 120, 44, 6);
  ctx.fill();
  ctx.fillStyle = labelInk(r, g, b);
  ctx.font = `700 ${small ? 26 : 31}px "Courier New", monospace`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(text, 64, 32);
  return canvas;
}

// The shared pill texture of a value label (or, small, a layer tag); colour
// channels 0..1.
export function labelTexture(text, color, small = false) {
  const [r, g, b] = rgb255(color);
  const kind = small ? 'tag' : 'value';
  return sharedLabelTexture(kind, `${text}|${r},${g},${b}`, () => drawPill(kind, String(text), r, g, b, small));
}

// A sprite showing `text` on a rounded pill of `color` (channels 0..1).
export function makeSprite(text, color, small = false) {
  return new window.THREE.Sprite(labelMaterial(labelTexture(text, color, small)));
}

// Shared label textures, of one kind or of all.
export function labelCacheSize(kind) {
  if (kind === undefined) return cache.size;
  let n = 0;
  for (const e of cache.values()) if (e.kind === kind) n++;
  return n;
}

// Label canvases drawn so far, of one kind or of all.
export function labelCanvasCount(kind) {
  let n = 0;
  for (const e of cache.values()) if (e.canvas && (kind === undefined || e.kind === kind)) n++;
  return n;
}

// Canvases drawn so far and their pixel bytes, by kind.
export function labelCanvasStats() {
  const out = {};
  for (const kind of Object.keys(LABEL_KINDS)) out[kind] = { canvases: 0, bytes: 0 };
  for (const e of cache.values()) {
    if (!e.canvas) continue;
    out[e.kind].canvases++;
    out[e.kind].bytes += e.canvas.width * e.canvas.height * 4;
  }
  return out;
}

export function releaseLabelTextures() {
  for (const { canvas, texture } of cache.values()) {
    texture.dispose();
    if (canvas) {
      // frees the backing store now rather than at the next collection
      canvas.width = 0;
      canvas.height = 0;
    }
  }
  cache.clear();
}

// When the canvas offers no rounded-rectangle path, one of a single radius,
// cut to half the smaller side, drawn clockwise from the top left corner.
export function roundRectPath(x, y, w, h, r) {
  r = Math.min(r, w / 2, h / 2);
  this.moveTo(x + r, y);
  this.lineTo(x + w - r, y);
  this.arcTo(x + w, y, x + w, y + r, r);
  this.lineTo(x + w, y + h - r);
  this.arcTo(x + w, y + h, x + w - r, y + h, r);
  this.lineTo(x + r, y + h);
  this.arcTo(x, y + h, x, y + h - r, r);
  this.lineTo(x, y + r);
  this.arcTo(x, y, x + r, y, r);
  this.closePath();
  return this;
}

export function installRoundRectFallback() {
  const proto = typeof CanvasRenderingContext2D === 'function' ? CanvasRenderingContext2D.prototype : null;
  if (proto && typeof proto.roundRect !== 'function') proto.roundRect = roundRectPath;
}
