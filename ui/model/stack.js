// Stack records: one pile of bars in the kiln, its readings and its geometry.

// Accent colours by stack id. The first is written in capitals and the others
// in lower case; project files store the texts exactly so.
export const STACK_COLORS = ['#C84A0A', '#3b82f6', '#10b981', '#a855f7', '#f59e0b', '#ec4899', '#f97316', '#84cc16'];

// Space left between two stacks standing side by side on the floor.
export const STACK_SPACING = 4;

// Position letters; a position past the twelfth is shown by its number.
export const POSNAMES = ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'];

export function makeStack(id) {
  return {
    id,
    name: 'Stack ' + (id + 1),
    color: STACK_COLORS[id % STACK_COLORS.length],
    data: [],
    nLayers: 10,
    nRows: 8,
    nPos: 6,
    barL: 24,
    barW: 6,
    barH: 1,
    barGap: 0.5,
    posX: 0,
    posY: 0,
    posZ: 0,
    notes: '',
    // Despite the name, the set of HIDDEN bars (0 = top bar).
    visibleLayers: new Set(),
    meshes: [],
    edges: [],
    outlines: [],
    labels: [],
    anns: [],
    gaps: [],
  };
}

// After the stack's bar count has been lowered: the hidden set holds bars of
// the stack only, so a bar hidden past the new count neither reads as hidden
// nor comes back hidden when the count is raised again.
export function dropHiddenBarsPastCount(st) {
  for (const li of st.visibleLayers) if (li >= st.nLayers) st.visibleLayers.delete(li);
}

// Whether a bar of the stack is hidden. The hidden set may name bars past the
// stack's count (a stored set is kept as it was written); those are no bars
// of the stack and count for nothing.
export function hasHiddenBar(st) {
  for (const li of st.visibleLayers) if (li >= 0 && li < st.nLayers) return true;
  return false;
}

// The persistent part of a stack, in the field order of a written project
// file. The reading list is shared, not copied: writers always replace it.
export function stackSnapshot(st) {
  return {
    id: st.id,
    name: st.name,
    color: st.color,
    notes: st.notes || '',
    data: st.data,
    nLayers: st.nLayers,
    nRows: st.nRows,
    nPos: st.nPos,
    barL: st.barL,
    barW: st.barW,
    barH: st.barH,
    barGap: st.barGap,
    posX: st.posX,
    posY: st.posY,
    posZ: st.posZ,
    visibleLayers: [...st.visibleLayers],
  };
}

const nonEmptyText = (v) => typeof v === 'string' && v !== '';
// Missing, null and zero all mean "not set" for counts and sizes.
const setNumber = (v) => v !== undefined && v !== null && v !== 0 && Number.isFinite(Number(v));

export function stackFromSnapshot(snap) {
  const st = makeStack(snap.id);
  if (nonEmptyText(snap.name)) st.name = snap.name;
  if (nonEmptyText(snap.color)) st.color = snap.color;
  st.notes = nonEmptyText(snap.notes) ? snap.notes : '';
  st.data = Array.isArray(snap.data) ? snap.data : [];
  for (const k of ['nLayers', 'nRows', 'nPos', 'barL', 'barW', 'barH']) {
    if (setNumber(snap[k])) st[k] = Number(snap[k]);
  }
  // A stored gap of 0 is a real choice; only an absent gap takes the default.
  // A gap that is not a number would misplace every bar, so it counts as absent.
  if (typeof snap.barGap === 'number' && Number.isFinite(snap.barGap)) st.barGap = snap.barGap;
  for (const k of ['posX', 'posY', 'posZ']) {
    st[k] = setNumber(snap[k]) ? Number(snap[k]) : 0;
  }
  st.visibleLayers = new Set(Array.isArray(snap.visibleLayers) ? snap.visibleLayers : []);
  return st;
}
