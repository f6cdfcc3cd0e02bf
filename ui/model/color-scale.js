// Colour schemes, the value-to-colour ramp and the legend. Recolouring the
// built scene in place is the scene's (ui/scene/recolor.js).
import { display } from './display-settings.js';
import { formatShort } from './number-format.js';

// Nine ramps of RGB stops, low (dry) to high (wet), in button order.
export const SCHEMES = {
  heat: [[35, 99, 235], [34, 197, 94], [234, 179, 8], [220, 38, 38]],
  cool: [[219, 234, 254], [147, 197, 253], [59, 130, 246], [30, 58, 138]],
  forge: [[209, 250, 229], [110, 231, 183], [16, 185, 129], [6, 78, 59]],
  plasma: [[13, 8, 135], [126, 3, 168], [204, 71, 120], [248, 149, 64]],
  viridis: [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]],
  cividis: [[0, 32, 77], [49, 68, 107], [111, 126, 111], [201, 203, 98], [255, 233, 69]],
  bluorg: [[13, 30, 122], [79, 126, 196], [192, 192, 192], [217, 123, 46], [122, 29, 0]],
  iron: [[255, 255, 255], [255, 220, 50], [255, 120, 0], [180, 20, 0], [60, 10, 10]],
  whthot: [[40, 40, 50], [100, 100, 120], [180, 180, 190], [230, 230, 235], [255, 255, 255]],
};

// Own keys only: "constructor" or "toString" are not schemes.
export function isSchemeKey(key) {
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(SCHEMES, key);
}

export function clamp(v, a, b) {
  return Math.max(a, Math.min(b, v));
}

export function lerp(a, b, t) {
  return a + (b - a) * t;
}

// Where v lies on the range, 0 to 1.
export function scaleFraction(v, mn = display.minT, mx = display.maxT) {
  const d = mx - mn || 1;
  return clamp((v - mn) / d, 0, 1);
}

// Unrounded channels 0..255 of v on the current scheme stretched over mn..mx.
export function tColor(v, mn, mx) {
  const t = scaleFraction(v, mn, mx);
  const s = isSchemeKey(display.scheme) ? SCHEMES[display.scheme] : SCHEMES.heat;
  const n = s.length;
  const seg = t * (n - 1);
  const i = Math.min(Math.floor(seg), n - 2);
  const f = seg - i;
  return [0, 1, 2].map((c) => s[i][c] + (s[i + 1][c] - s[i][c]) * f);
}

// The same colour as a colour of the 3D library, channels 0..1.
export function tc3(v, mn, mx) {
  const [r, g, b] = tColor(v, mn, mx);
  return new window.THREE.Color(r / 255, g / 255, b / 255);
}

export function initColorScale() {}

const LEGEND_W = 160;
const LEGEND_H = 8;

export function drawLegend() {
  const bar = document.getElementById('legBar');
  if (bar) {
    const k = Math.min(window.devicePixelRatio || 1, 4);
    bar.width = Math.round(LEGEND_W * k);
    bar.height = Math.round(LEGEND_H * k);
    bar.style.width = LEGEND_W + 'px';
    bar.style.height = LEGEND_H + 'px';
    const ctx = bar.getContext('2d');
    if (ctx) {
      ctx.setTransform(k, 0, 0, k, 0, 0);
      const { minT, maxT } = display;
      for (let x = 0; x < LEGEND_W; x++) {
        const v = minT + (maxT - minT) * x / (LEGEND_W - 1);
        const [r, g, b] = tColor(v, minT, maxT).map(Math.round);
        ctx.fillStyle = `rgb(${r},${g},${b})`;
        ctx.fillRect(x, 0, 1, LEGEND_H);
      }
    }
  }
  const lo = document.getElementById('legMin');
  const hi = document.getElementById('legMax');
  if (lo) lo.textContent = formatShort(display.minT) + '%';
  if (hi) hi.textContent = formatShort(display.maxT) + '%';
}

export function exposeColorScale(target) {
  Object.assign(target, { SCHEMES, tColor, tc3, clamp, lerp, drawLegend });
}
