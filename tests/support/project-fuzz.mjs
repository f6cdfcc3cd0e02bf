// Mutated project files for the open-and-normalise step: wrong types,
// missing and extra keys, huge and negative numbers, deep nesting, hostile
// keys and broken text. `runFuzz` reads each one and checks that it was
// refused, or that every value of the workspace it gave lies in its range.
// The unit tests run a short form; the benchmark the long one.
import { isDeepStrictEqual } from 'node:util';
import { buildProjectPayload, projectText, readProjectText, NOT_JSON_TEXT, NOT_PROJECT_TEXT } from '../../ui/model/project-file.js';
import { defaultKilnRecord, CAMERA_RANGES } from '../../ui/model/stored-kiln.js';
import { SCHEMES } from '../../ui/model/color-scale.js';
import { makeRng, randomWorkspace, MAPPING_CHOICES } from './random-workspace.mjs';

const HOSTILE_KEYS = ['__proto__', 'constructor', 'prototype', 'toString', 'valueOf', 'hasOwnProperty', '__defineGetter__', 'then'];
const FIELD_KEYS = [
  '_format', '_version', 'stacks', 'activeStackId', 'globals', 'mapping', 'compass', 'camera', '_activeKilnId', '_kilns',
  'id', 'name', 'color', 'notes', 'data', 'nLayers', 'nRows', 'nPos', 'barL', 'barW', 'barH', 'barGap', 'posX', 'posY', 'posZ',
  'visibleLayers', 'minT', 'maxT', 'scheme', 'fillAlpha', 'edgeAlpha', 'showVal', 'showCompass', 'mapLayerDir', 'mapReadOrder',
  'top', 'front', 'theta', 'phi', 'r', 'px',
];
const DEEP = '"__DEEP__"';

function scalar(rng) {
  return rng.pick([
    null, true, false, 0, 1, -1, 0.5, -7.25, 1e308, -1e308, 2 ** 53 + 2, 5e-324, 50, 51, 26, 27, 4, 4.25, -0.25, 0.04, 1.01,
    3.2, 801, 1e6, -1e7, '', 'x', '0', '12.5', '#C84A0A', '#c84a0g', '#fff', 'heat', 'HEAT', 'constructor', '__proto__',
    'toString', 'topdown', 'trnwl', '<script>alert(1)</script>', 'Сушка', '\u0000', 'x'.repeat(300),
  ]);
}

function value(rng, donor) {
  const roll = rng.next();
  if (roll < 0.55) return scalar(rng);
  if (roll < 0.65) return [];
  if (roll < 0.72) return {};
  if (roll < 0.8) return Array.from({ length: rng.int(1, 5) }, () => scalar(rng));
  if (roll < 0.88) return { [rng.pick(FIELD_KEYS)]: scalar(rng), [rng.pick(HOSTILE_KEYS)]: scalar(rng) };
  if (roll < 0.93) return DEEP.slice(1, -1);
  // a piece of the same file where it does not belong
  return donor === undefined ? null : JSON.parse(JSON.stringify(donor));
}

function setOwn(obj, key, v) {
  Object.defineProperty(obj, key, { value: v, enumerable: true, writable: true, configurable: true });
}

// Every object and list of the file, with the path to it, depth first.
function containers(root, limit = 4000) {
  const out = [];
  const stack = [root];
  while (stack.length && out.length < limit) {
    const node = stack.pop();
    out.push(node);
    for (const v of Object.values(node)) if (v && typeof v === 'object') stack.push(v);
  }
  return out;
}

function mutateTree(rng, root) {
  const nodes = containers(root);
  const node = rng.pick(nodes);
  const donor = rng.pick(nodes);
  if (Array.isArray(node)) {
    const op = rng.int(0, 4);
    if (op === 0 && node.length) node.splice(rng.int(0, node.length - 1), 1);
    else if (op === 1) node.push(value(rng, donor));
    else if (op === 2 && node.length) node[rng.int(0, node.length - 1)] = value(rng, donor);
    else if (op === 3) node.length = 0;
    else node.length = rng.int(0, node.length);
    return;
  }
  const keys = Object.keys(node);
  const op = rng.int(0, 3);
  if (op === 0 && keys.length) delete node[rng.pick(keys)];
  else if (op === 1 && keys.length) setOwn(node, rng.pick(keys), value(rng, donor));
  else if (op === 2) setOwn(node, rng.pick(HOSTILE_KEYS), value(rng, donor));
  else setOwn(node, rng.pick(FIELD_KEYS), value(rng, donor));
}

function deepText(rng) {
  const n = rng.pick([10, 200, 3000]);
  return rng.chance(0.5) ? '['.repeat(n) + ']'.repeat(n) : '{"a":'.repeat(n) + '1' + '}'.repeat(n);
}

function mutateText(rng, text) {
  const at = rng.int(0, text.length);
  switch (rng.int(0, 4)) {
    case 0: return text.slice(0, at);
    case 1: return text.slice(0, at) + rng.pick(['"', '}', ']', ',', '\\', 'x', '\u2028']) + text.slice(at + 1);
    case 2: return text.replace('{', '{"__proto__": {"stacks": [{}], "polluted": true}, ');
    case 3: return text.replace('{', '{"_format": "nope", "stacks": 1, ');
    default: return rng.pick(['', 'null', '[]', '"trnwl"', '42', '{}', '{"_format":"trnwl"}', '{"_format":"trnwl","stacks":[{}]}']);
  }
}

// A mutated project file's text.
export function mutatedProject(rng, baseText) {
  const file = JSON.parse(baseText);
  const edits = rng.int(1, 6);
  for (let i = 0; i < edits; i++) mutateTree(rng, file);
  let text = JSON.stringify(file);
  text = text.split(DEEP).join(deepText(rng));
  if (rng.chance(0.12)) text = mutateText(rng, text);
  return text;
}

// ---------------------------------------------------------------------------
// The ranges an opened workspace must keep.

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v) && Object.getPrototypeOf(v) === Object.prototype;
const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const intIn = (v, lo, hi) => Number.isInteger(v) && v >= lo && v <= hi;
const numIn = (v, lo, hi) => finite(v) && v >= lo && v <= hi;
const text = (v) => typeof v === 'string';
const nonEmpty = (v) => typeof v === 'string' && v !== '';
const BOOLEAN_GLOBALS = ['showVal', 'showEdge', 'showBox', 'showGap', 'showAnn', 'showOvenFloor', 'showCompass'];
const ORIENT_KEYS = ['top', 'bottom', 'left', 'right', 'front', 'back'];

function checkStack(st, i, where, bad) {
  const b = (what) => bad.push(`${where}.stacks[${i}]: ${what}`);
  if (!isRecord(st)) return b('not a record');
  if (st.id !== i) b('id');
  if (!nonEmpty(st.name)) b('name');
  if (!(text(st.color) && /^#[0-9a-fA-F]{6}$/.test(st.color))) b('color');
  if (!text(st.notes)) b('notes');
  if (!Array.isArray(st.data) || !st.data.every((v) => v === null || finite(v))) b('data');
  if (!intIn(st.nLayers, 1, 50)) b('nLayers');
  if (!intIn(st.nRows, 1, 50)) b('nRows');
  if (!intIn(st.nPos, 1, 26)) b('nPos');
  for (const k of ['barL', 'barW', 'barH']) if (!(finite(st[k]) && st[k] > 0)) b(k);
  if (!numIn(st.barGap, 0, 4)) b('barGap');
  for (const k of ['posX', 'posY', 'posZ']) if (!finite(st[k])) b(k);
  if (!Array.isArray(st.visibleLayers) || !st.visibleLayers.every((v) => intIn(v, 0, 49))) b('visibleLayers');
}

function checkKiln(k, where, bad) {
  const b = (what) => bad.push(`${where}: ${what}`);
  if (!isRecord(k)) return b('not a record');
  if (!Array.isArray(k.stacks) || k.stacks.length === 0) return b('stacks');
  k.stacks.forEach((st, i) => checkStack(st, i, where, bad));
  if (!intIn(k.activeStackId, 0, k.stacks.length - 1)) b('activeStackId');
  const g = k.globals;
  if (!isRecord(g) || Object.keys(g).length !== 12) return b('globals');
  if (!finite(g.minT) || !finite(g.maxT)) b('colour range');
  if (!(text(g.scheme) && Object.prototype.hasOwnProperty.call(SCHEMES, g.scheme))) b('scheme');
  if (!numIn(g.fillAlpha, 0.05, 1)) b('fillAlpha');
  if (!numIn(g.edgeAlpha, 0, 1)) b('edgeAlpha');
  for (const s of BOOLEAN_GLOBALS) if (typeof g[s] !== 'boolean') b(s);
  if (!isRecord(k.mapping)) return b('mapping');
  for (const [m, values] of Object.entries(MAPPING_CHOICES)) if (!values.includes(k.mapping[m])) b(m);
  if (!isRecord(k.compass) || !ORIENT_KEYS.every((o) => nonEmpty(k.compass[o]))) b('compass');
  if (!isRecord(k.camera)) return b('camera');
  for (const [c, [lo, hi]] of Object.entries(CAMERA_RANGES)) if (!numIn(k.camera[c], lo, hi)) b(`camera.${c}`);
}

// The problems of an opened workspace; none for a sound one.
export function workspaceProblems(ws) {
  const bad = [];
  checkKiln({ ...ws, name: 'live' }, 'live', bad);
  if (!Array.isArray(ws.kilns) || ws.kilns.length === 0) bad.push('kilns');
  else ws.kilns.forEach((k, i) => {
    if (!nonEmpty(k && k.name)) bad.push(`kilns[${i}]: name`);
    checkKiln(k, `kilns[${i}]`, bad);
  });
  if (!intIn(ws.activeKilnId, 0, (ws.kilns || []).length - 1)) bad.push('activeKilnId');
  return bad;
}

// The opened workspace as it becomes live (its active tab holds the live
// kiln), saved and opened again, gives the same workspace.
function reopensToItself(ws, live) {
  const liveKiln = { ...ws, name: ws.kilns[ws.activeKilnId].name };
  delete liveKiln.kilns;
  delete liveKiln.activeKilnId;
  const effective = { ...ws, kilns: ws.kilns.map((k, i) => (i === ws.activeKilnId ? { ...liveKiln } : k)) };
  const again = projectText(buildProjectPayload(liveKiln, effective.kilns, ws.activeKilnId, 'x'));
  const back = readProjectText(again, live);
  return back.ok && isDeepStrictEqual(back.workspace, effective);
}

function baseTexts(seed, n) {
  return Array.from({ length: n }, (_, i) => {
    const { kilns, activeKilnId } = randomWorkspace(makeRng(seed * 7919 + i), { maxReadings: 8 });
    return projectText(buildProjectPayload(kilns[activeKilnId], kilns, activeKilnId));
  });
}

// Reads `count` mutated files. Returns the tallies and the first problems
// found (an exception that escaped, a value out of range, a refusal with an
// unknown message, a polluted prototype, or an opened workspace that does
// not save and open to itself).
export function runFuzz(count, seed = 1) {
  const rng = makeRng(seed);
  const bases = baseTexts(seed, 24);
  const live = defaultKilnRecord();
  const tally = { files: 0, refusedNotJson: 0, refusedNotProject: 0, opened: 0, problems: [] };
  const problem = (what, text) => {
    if (tally.problems.length < 10) tally.problems.push({ what, file: text.length > 400 ? text.slice(0, 400) + '…' : text });
  };
  for (let i = 0; i < count; i++) {
    const text = mutatedProject(rng, rng.pick(bases));
    tally.files++;
    let r;
    try {
      r = readProjectText(text, live);
    } catch (err) {
      problem(`threw ${err && err.message}`, text);
      continue;
    }
    if (!r.ok) {
      if (r.message === NOT_JSON_TEXT) tally.refusedNotJson++;
      else if (r.message === NOT_PROJECT_TEXT) tally.refusedNotProject++;
      else problem(`unknown refusal ${r.message}`, text);
    } else {
      tally.opened++;
      const bad = workspaceProblems(r.workspace);
      if (bad.length) problem(bad.slice(0, 5).join('; '), text);
      else if (i % 10 === 0 && !reopensToItself(r.workspace, live)) problem('does not save and open to itself', text);
    }
    if (Object.keys(Object.prototype).length !== 0 || ({}).polluted !== undefined) {
      problem('Object.prototype was changed', text);
      break;
    }
  }
  return tally;
}
