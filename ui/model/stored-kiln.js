// The one reader of a stored kiln: a kiln snapshot from the kiln list or a
// kiln of a project file, turned into a clean kiln record whose every value
// has the right type and lies in its range. A value that fails takes the
// fallback's (the live value for a restore, the default for a project), so a
// damaged kiln never reaches the live workspace and the reader never throws.
import { makeStack, stackSnapshot, stackFromSnapshot } from './stack.js';
import { DISPLAY_DEFAULTS } from './display-settings.js';
import { MAPPING_VALUES, isMappingValue } from './mapping.js';
import { isSchemeKey } from './color-scale.js';
import { ORIENT_KEYS, ORIENT_DEFAULTS } from './orient-labels.js';

// What the layout controls offer, and so what any stack of ours can hold.
export const STACK_COUNT_RANGES = Object.freeze({ nLayers: [1, 50], nRows: [1, 50], nPos: [1, 26] });
export const BAR_GAP_RANGE = Object.freeze([0, 4]);
// Bar sizes and positions are never typed in; these bounds only keep a
// damaged file from putting a stack where no camera can reach it.
const SIZE_MAX = 1000;
const POSITION_LIMIT = 1e6;

// The orbit camera's clamps (the view keeps the same numbers); theta turns
// without bound, so it only has to be a sane number.
export const CAMERA_RANGES = Object.freeze({
  theta: [-1e6, 1e6],
  phi: [0.05, Math.PI - 0.05],
  r: [2, 800],
  px: [-POSITION_LIMIT, POSITION_LIMIT],
  py: [-POSITION_LIMIT, POSITION_LIMIT],
  pz: [-POSITION_LIMIT, POSITION_LIMIT],
});

export const BLANK_CAMERA = Object.freeze({ theta: Math.PI / 2, phi: 1.1, r: 60, px: 0, py: 0, pz: 0 });

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isNumberIn = (v, [lo, hi]) => typeof v === 'number' && Number.isFinite(v) && v >= lo && v <= hi;
const isIntegerIn = (v, [lo, hi]) => Number.isInteger(v) && v >= lo && v <= hi;
const isNonEmptyText = (v) => typeof v === 'string' && v !== '';
const isColourText = (v) => typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v);
const isReadingOrEmpty = (v) => v === null || (typeof v === 'number' && Number.isFinite(v));

// One check per display setting.
const GLOBAL_CHECKS = {
  minT: (v) => typeof v === 'number' && Number.isFinite(v),
  maxT: (v) => typeof v === 'number' && Number.isFinite(v),
  scheme: isSchemeKey,
  fillAlpha: (v) => isNumberIn(v, [0.05, 1]),
  edgeAlpha: (v) => isNumberIn(v, [0, 1]),
  showVal: (v) => typeof v === 'boolean',
  showEdge: (v) => typeof v === 'boolean',
  showBox: (v) => typeof v === 'boolean',
  showGap: (v) => typeof v === 'boolean',
  showAnn: (v) => typeof v === 'boolean',
  showOvenFloor: (v) => typeof v === 'boolean',
  showCompass: (v) => typeof v === 'boolean',
};

// A reading list whose entries are all readings (or empty cells) is taken as
// it is, still shared; anything else in it becomes an empty cell in a copy.
function cleanReadings(list) {
  if (!Array.isArray(list)) return [];
  return list.every(isReadingOrEmpty) ? list : list.map((v) => (isReadingOrEmpty(v) ? v : null));
}

// The stored form of the stack at index `index`: values that fail their
// check are left out, so the stack-restore rule gives them its defaults. The
// id is the index, as it is for every live stack.
function checkedStackFields(raw, index) {
  const s = isRecord(raw) ? raw : {};
  const out = { id: index };
  if (isNonEmptyText(s.name)) out.name = s.name;
  if (isColourText(s.color)) out.color = s.color;
  if (typeof s.notes === 'string') out.notes = s.notes;
  out.data = cleanReadings(s.data);
  for (const [k, range] of Object.entries(STACK_COUNT_RANGES)) if (isIntegerIn(s[k], range)) out[k] = s[k];
  for (const k of ['barL', 'barW', 'barH']) if (isNumberIn(s[k], [Number.MIN_VALUE, SIZE_MAX])) out[k] = s[k];
  if (isNumberIn(s.barGap, BAR_GAP_RANGE)) out.barGap = s.barGap;
  for (const k of ['posX', 'posY', 'posZ']) if (isNumberIn(s[k], [-POSITION_LIMIT, POSITION_LIMIT])) out[k] = s[k];
  const maxBar = STACK_COUNT_RANGES.nLayers[1] - 1;
  out.visibleLayers = Array.isArray(s.visibleLayers) ? s.visibleLayers.filter((v) => isIntegerIn(v, [0, maxBar])) : [];
  return out;
}

export function readStoredStacks(list) {
  if (!Array.isArray(list) || list.length === 0) return [stackSnapshot(makeStack(0))];
  return list.map((raw, i) => stackSnapshot(stackFromSnapshot(checkedStackFields(raw, i))));
}

// Each field of `rec` that passes its check, else the fallback's.
function pickChecked(rec, fallback, checks) {
  const src = isRecord(rec) ? rec : {};
  const out = {};
  for (const [k, ok] of Object.entries(checks)) out[k] = ok(src[k]) ? src[k] : fallback[k];
  return out;
}

const MAPPING_CHECKS = Object.fromEntries(Object.keys(MAPPING_VALUES).map((k) => [k, (v) => isMappingValue(k, v)]));
const COMPASS_CHECKS = Object.fromEntries(ORIENT_KEYS.map((k) => [k, isNonEmptyText]));
const CAMERA_CHECKS = Object.fromEntries(Object.entries(CAMERA_RANGES).map(([k, range]) => [k, (v) => isNumberIn(v, range)]));

// The defaults of a kiln record, against which a fallback is itself read.
export function defaultKilnRecord() {
  return {
    name: 'Kiln 1',
    stacks: [stackSnapshot(makeStack(0))],
    activeStackId: 0,
    globals: { ...DISPLAY_DEFAULTS },
    mapping: Object.fromEntries(Object.entries(MAPPING_VALUES).map(([k, values]) => [k, values[0]])),
    compass: { ...ORIENT_DEFAULTS },
    camera: { ...BLANK_CAMERA },
  };
}

// Every field but the stacks, each from `rec` when it passes, else from `fb`.
function readSettings(rec, fb) {
  return {
    name: isNonEmptyText(rec.name) ? rec.name : fb.name,
    activeStackId: Number.isInteger(rec.activeStackId) ? rec.activeStackId : fb.activeStackId,
    globals: pickChecked(rec.globals, fb.globals, GLOBAL_CHECKS),
    mapping: pickChecked(rec.mapping, fb.mapping, MAPPING_CHECKS),
    compass: pickChecked(rec.compass, fb.compass, COMPASS_CHECKS),
    camera: pickChecked(rec.camera, fb.camera, CAMERA_CHECKS),
  };
}

// A clean kiln record from `raw`. `fallback` gives the value of every field
// that is missing or fails its check (itself read against the defaults, so a
// partial or absent fallback is fine). A stack list that is missing, empty or
// not a list gives one fresh stack, never the fallback's: the live kiln needs
// a stack, and the fallback's stacks belong to another kiln. Stacks are read
// by the stack-restore rule, renumbered by position, and returned as stored
// forms; the active stack index is a whole number clamped to them.
export function readStoredKiln(raw, fallback) {
  const rec = isRecord(raw) ? raw : {};
  const fb = readSettings(isRecord(fallback) ? fallback : {}, defaultKilnRecord());
  const s = readSettings(rec, fb);
  const stacks = readStoredStacks(rec.stacks);
  return {
    name: s.name,
    stacks,
    activeStackId: Math.min(Math.max(s.activeStackId, 0), stacks.length - 1),
    globals: s.globals,
    mapping: s.mapping,
    compass: s.compass,
    camera: s.camera,
  };
}
