// Value and stack labels, outlines, flags and the oven floor.
//
// The stage functions below are called by the scene build in its order; each
// receives the stack build record `sb` ({ st, active, geo, posDir, edgeGeo },
// see makeStackBuild in cells.js) and adds its objects, tagged, through
// addSceneObject(object, registries, stack list) of registries.js.

import { outlines, addSceneObject, tagSmartFlag } from './registries.js';
import { smartFlagOf } from '../analysis/analysis-state.js';

export function installRoundRectFallback() {}

// Floor stage, before the ghosts: plane, grid, border and direction labels
// under all stacks, with or without readings.
export function buildOvenFloor() {}

// Before the stack's cells: a tag for every bar that has at least one reading.
export function addLayerTags(sb) {}

// After each placed cell (`cell`: v, li, ri, pi, x, y, z, color, instIdx):
// its outline while the smart analysis flags it, on the stack's shared
// unit-box edges; one material per flag kind and build.
const FLAG_OUTLINE_COLORS = { oob: 0xf97316, outlier: 0xa855f7 };

export function addSmartFlagOutline(sb, cell) {
  const { st, geo } = sb;
  const flag = smartFlagOf(st.id, cell.li, cell.ri, cell.pi);
  if (!flag) return;
  const THREE = window.THREE;
  if (!sb.flagMaterials) sb.flagMaterials = {};
  const color = flag === 'oob' ? FLAG_OUTLINE_COLORS.oob : FLAG_OUTLINE_COLORS.outlier;
  const mat = sb.flagMaterials[color] ||= new THREE.LineBasicMaterial({ color, transparent: true, opacity: 0.95 });
  const line = new THREE.LineSegments(sb.edgeGeo, mat);
  line.scale.set(1.08 * geo.cw, 1.12 * geo.ch, 1.08 * geo.cl);
  line.position.set(cell.x, cell.y, cell.z);
  tagSmartFlag(line, st.id, cell.li);
  addSceneObject(line, [outlines], st.outlines);
}

// After each bar li that has a reading: its outline (outlines shown), its
// divider (not the bottom bar) and its gap plane (gaps shown, not the bottom
// bar, the stack's gap above 0); the build checks those conditions.
export function addLayerOutline(sb, li) {}
export function addDivider(sb, li) {}
export function addGapPlane(sb, li) {}

// After the stack's bars: name label, bounding box, MIN/MAX markers (extremes shown).
export function addNameLabel(sb) {}
export function addBoundingBox(sb) {}
export function addMinMaxMarkers(sb) {}
