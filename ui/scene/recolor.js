// Recolouring the built scene in place after a change of the colour range or
// scheme: instance colours and value-label textures, then the legend and the
// statistics.
import { display } from '../model/display-settings.js';
import { tColor, tc3, drawLegend } from '../model/color-scale.js';
import { formatFixed } from '../model/number-format.js';
import { updateStats } from '../model/statistics.js';
import { buildSceneDebounced } from './rebuild.js';
// The registries are read through their module namespace: before the first
// build (or without a scene at all) they are empty or absent, and recolouring
// then asks for a build instead.
import * as sceneRegistries from './registries.js';

// Rewrites the instance colours of a built scene and renders the value labels
// again in their cells' new colours. `scene` holds the cell mesh, the
// per-instance records, the label registry, a scratch colour and the label
// drawing routine. Stack labels keep their own look. Edges keep their colours
// until the next full build. Labels may share one material (and so one
// texture): each material is given its new texture once, and a texture is
// released only when it is replaced.
export function recolorScene({ mesh, meta, labels, color, makeSprite }) {
  const { minT, maxT } = display;
  const n = Math.min(mesh.count, meta.length);
  for (let i = 0; i < n; i++) {
    const rec = meta[i];
    if (!rec) continue;
    const [r, g, b] = tColor(rec.v, minT, maxT);
    color.setRGB(r / 255, g / 255, b / 255);
    mesh.setColorAt(i, color);
  }
  if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
  if (typeof makeSprite !== 'function') return;
  const done = new Set();
  for (const label of labels) {
    const tag = label.userData || {};
    if (tag.isStackLabel || done.has(label.material)) continue;
    const rec = meta[tag.instIdx];
    if (!rec) continue;
    const fresh = makeSprite(formatFixed(rec.v, 1), tc3(rec.v, minT, maxT));
    const tex = fresh.material.map;
    fresh.material.map = null;
    fresh.material.dispose();
    const old = label.material.map;
    if (old !== tex) {
      if (old) old.dispose();
      label.material.map = tex;
      label.material.needsUpdate = true;
    }
    done.add(label.material);
  }
}

let scratchColor = null;

function sceneParts() {
  const mesh = sceneRegistries._cellInstMesh;
  if (!mesh || !mesh.instanceColor) return null;
  if (!scratchColor) scratchColor = sceneRegistries._iColor || new window.THREE.Color();
  return {
    mesh,
    meta: sceneRegistries._instanceMeta || [],
    labels: sceneRegistries.labelSprites || [],
    color: scratchColor,
    // The scene's label drawing, under its page-wide name.
    makeSprite: typeof window.makeSprite === 'function' ? window.makeSprite : null,
  };
}

// After a change of the colour range or scheme: recolour what is built, or,
// before the first build, ask for one.
export function recolorFast() {
  const scene = sceneParts();
  if (!scene) {
    buildSceneDebounced('SCALE', 120);
    return;
  }
  recolorScene(scene);
  drawLegend();
  updateStats();
}

export function exposeRecolor(target) {
  target.recolorFast = recolorFast;
}
