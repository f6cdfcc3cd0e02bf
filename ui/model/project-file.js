// The project file: the whole workspace as one JSON text, and the reading of
// such a text back into a clean workspace. Reading never changes anything and
// never throws: a file from disk may be damaged or hostile, so every value is
// checked here, before the live workspace is touched at all.
import { APP_VERSION } from './version.js';
import { readStoredKiln, BLANK_CAMERA } from './stored-kiln.js';

export const PROJECT_FORMAT = 'trnwl';
export const PROJECT_VERSION = 1;

export const NOT_JSON_TEXT = 'Invalid project file — could not parse JSON.';
export const NOT_PROJECT_TEXT = 'This file does not appear to be a valid Tarnwell project (.trnwl).';

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
// Own keys only: a file's "constructor" or "__proto__" is just a key.
const own = (rec, key) => (Object.prototype.hasOwnProperty.call(rec, key) ? rec[key] : undefined);

// A kiln snapshot's fields in their written order.
function kilnRecord(k) {
  return {
    name: k.name,
    stacks: k.stacks,
    activeStackId: k.activeStackId,
    globals: k.globals,
    mapping: k.mapping,
    compass: k.compass,
    camera: k.camera,
  };
}

// `live` is a fresh snapshot of the live kiln; `kilnList` and `activeKilnId`
// the kiln tabs. The live kiln is written twice: at the top and as its tab's
// entry, under that tab's name.
export function buildProjectPayload(live, kilnList, activeKilnId, savedAt = new Date().toISOString()) {
  const list = Array.isArray(kilnList) && kilnList.length > 0 ? kilnList : [live];
  const active = Math.min(Math.max(0, Number.isInteger(activeKilnId) ? activeKilnId : 0), list.length - 1);
  const entries = list.map((k, i) => (i === active ? kilnRecord({ ...live, name: (k && k.name) || 'Kiln 1' }) : kilnRecord(k)));
  return {
    _format: PROJECT_FORMAT,
    _version: PROJECT_VERSION,
    savedAt,
    appVersion: APP_VERSION,
    stacks: live.stacks,
    activeStackId: live.activeStackId,
    globals: live.globals,
    mapping: live.mapping,
    compass: live.compass,
    camera: live.camera,
    _activeKilnId: active,
    _kilns: entries,
  };
}

export function projectText(payload) {
  return JSON.stringify(payload, null, 2);
}

// Every character other than A–Z, a–z, 0–9, "_" and "-" becomes "_", so a
// proposed file name holds no path separator, no "..", and nothing a file
// system refuses.
export function fileNamePart(name, fallback) {
  const text = typeof name === 'string' && name !== '' ? name : fallback;
  return text.replace(/[^A-Za-z0-9_-]/gu, '_');
}

export function projectFileName(stackName, date) {
  return `Tarnwell_${fileNamePart(stackName, 'session')}_${date}.trnwl`;
}

function isProject(raw) {
  if (!isRecord(raw) || own(raw, '_format') !== PROJECT_FORMAT) return false;
  const list = own(raw, 'stacks');
  return Array.isArray(list) && list.length > 0 && list.every(isRecord);
}

// The file's top-level keys as a kiln to read: what is absent or fails its
// check keeps the live kiln's value.
function readTopKiln(raw, live) {
  const top = readStoredKiln({
    stacks: own(raw, 'stacks'),
    globals: own(raw, 'globals'),
    mapping: own(raw, 'mapping'),
    compass: own(raw, 'compass'),
    camera: own(raw, 'camera'),
  }, live);
  // An active stack that is not a valid index means the first stack, not the
  // nearest one: the file does not say which stack it meant.
  const id = own(raw, 'activeStackId');
  top.activeStackId = Number.isInteger(id) && id >= 0 && id < top.stacks.length ? id : 0;
  return top;
}

// Every kiln entry is read as well, not only the active one: an entry is made
// live later by a tab switch, and by then nothing may be left unchecked. An
// entry that is not a kiln becomes a blank kiln under its tab's number.
function readKilnList(raw, top) {
  const list = own(raw, '_kilns');
  if (!Array.isArray(list) || list.length === 0) {
    return { kilns: [{ ...top, name: top.stacks[top.activeStackId].name }], activeKilnId: 0 };
  }
  const shared = { globals: top.globals, mapping: top.mapping, compass: top.compass, camera: BLANK_CAMERA };
  const kilns = list.map((entry, i) => readStoredKiln(entry, { ...shared, name: `Kiln ${i + 1}` }));
  const id = own(raw, '_activeKilnId');
  const activeKilnId = Number.isInteger(id) && id >= 0 ? Math.min(id, kilns.length - 1) : 0;
  return { kilns, activeKilnId };
}

// Reads a project file's text against `live`, a snapshot of the live kiln.
// { ok: true, workspace } with a workspace whose every value is in range, or
// { ok: false, message } with the text to show; never throws.
export function readProjectText(text, live) {
  let raw;
  try {
    raw = JSON.parse(String(text));
  } catch {
    return { ok: false, message: NOT_JSON_TEXT };
  }
  try {
    if (!isProject(raw)) return { ok: false, message: NOT_PROJECT_TEXT };
    const top = readTopKiln(raw, live);
    const { kilns, activeKilnId } = readKilnList(raw, top);
    return {
      ok: true,
      workspace: {
        stacks: top.stacks,
        activeStackId: top.activeStackId,
        globals: top.globals,
        mapping: top.mapping,
        compass: top.compass,
        camera: top.camera,
        kilns,
        activeKilnId,
      },
    };
  } catch {
    return { ok: false, message: NOT_PROJECT_TEXT };
  }
}
