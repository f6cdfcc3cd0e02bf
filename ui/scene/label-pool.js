// Value labels as light records, drawn through a small pool of sprites.
//
// A big stack has a value label per cell, tens of thousands, of which the
// focus shows two bars at most. A full sprite per label costs most of a
// build and a visit every frame, so each value label is a record (position,
// scale, visibility, its shared material, its tags in `userData`) held in
// the registries and the stack lists like any scene object, and only the
// labels shown are drawn, each by a sprite of the pool. The passes change
// the records; before every render the pool follows them.
import { scene } from './scene-root.js';

const records = [];
const free = [];
let layer = null;

export function makeLabelRecord(material) {
  const THREE = window.THREE;
  return {
    isLabelRecord: true,
    visible: false,
    position: new THREE.Vector3(),
    scale: new THREE.Vector3(1, 1, 1),
    material,
    userData: {},
    drawn: null,
  };
}

export function addPooledLabel(o) {
  records.push(o);
  return o;
}

function take(o) {
  let sp = free.pop();
  if (!sp) {
    sp = new window.THREE.Sprite(o.material);
    sp.matrixAutoUpdate = false;
    layer.add(sp);
  }
  sp.material = o.material;
  sp.position.copy(o.position);
  sp.scale.copy(o.scale);
  sp.updateMatrix();
  sp.visible = true;
  o.drawn = sp;
}

function give(o) {
  o.drawn.visible = false;
  free.push(o.drawn);
  o.drawn = null;
}

// One look at every record: a label that became shown takes a sprite, one
// that became hidden gives its sprite back, a drawn one that moved moves it.
export function syncLabelPool() {
  if (!layer) return;
  for (let i = 0; i < records.length; i++) {
    const o = records[i];
    const sp = o.drawn;
    if (o.visible) {
      if (!sp) take(o);
      else if (!sp.position.equals(o.position) || !sp.scale.equals(o.scale) || sp.material !== o.material) {
        sp.material = o.material;
        sp.position.copy(o.position);
        sp.scale.copy(o.scale);
        sp.updateMatrix();
      }
    } else if (sp) {
      give(o);
    }
  }
}

export function finishLabelPool() {
  if (!scene || layer) return;
  layer = new window.THREE.Group();
  layer.userData.isLabelPool = true;
  scene.add(layer);
}

// The pool's sprites share the records' materials, which the clear releases.
export function releaseLabelPool() {
  if (layer) scene?.remove(layer);
  layer = null;
  records.length = 0;
  free.length = 0;
}

// Sprites drawing value labels now, for tests and the benchmark.
export function pooledSpriteCount() {
  return layer ? layer.children.filter((s) => s.visible).length : 0;
}
