// Stack activation and the stack list of the "Oven Stacks" section.
import { stacks, S, setActiveStackId } from '../model/workspace.js';
import { STACK_COLORS } from '../model/stack.js';
import { formatFixed } from '../model/number-format.js';
import { updateStats } from '../model/statistics.js';
import { buildScene, buildSceneDebounced } from '../scene/rebuild.js';
import { buildLayerButtons } from './layer-buttons.js';
import { camUpdate } from '../view/orbit.js';
import { updateEmptyState } from './empty-state.js';
import { followActiveStack } from '../heatmap/heat-panel.js';
// The orbit record and the isolation state belong to the view and the scene;
// they are read through their namespaces so activation works before either
// exists, and writes go through the owners' setters.
import * as orbit from '../view/orbit.js';
import * as isolation from '../scene/isolation.js';

const ACTIVATION_DELAY_MS = 80;
const ROW_ACTIVE_BG = '#1a0e06';
const ROW_IDLE_BG = '#141414';
const ROW_IDLE_BORDER = '#222';
const NAME_IDLE_COLOR = '#ccc';

const holdsReadings = (st) => st.data.length > 0;

function setValue(id, value) {
  const el = document.getElementById(id);
  if (el) el.value = String(value);
}

function isStackNameField(el) {
  return !!el && el.nodeType === 1 && el.hasAttribute('data-stack-name');
}

export function setActiveStack(id) {
  setActiveStackId(id);
  const st = S();
  setValue('sLay', st.nLayers);
  setValue('nLayManual', st.nLayers);
  setValue('sRow', st.nRows);
  setValue('nRowManual', st.nRows);
  setValue('sPos', st.nPos);
  setValue('nPosManual', st.nPos);
  setValue('sGap', st.barGap);
  const vGap = document.getElementById('vGap');
  if (vGap) vGap.textContent = formatFixed(st.barGap, 2);

  // A name field being typed in keeps its focus and its text.
  if (isStackNameField(document.activeElement)) highlightActiveRow();
  else renderStackManagerSidebar();

  buildLayerButtons();
  updateStats();
  showAnalysisSection();
  updateEmptyState();

  if (isolation.showIsolate && stacks.filter(holdsReadings).length > 1) {
    if (typeof isolation.setIsolatedStackId === 'function') isolation.setIsolatedStackId(id);
  }

  if (holdsReadings(st)) {
    const orb = orbit.orb;
    if (orb) {
      orb.px = st.posX;
      orb.py = st.posY;
      orb.pz = st.posZ;
      orb.panX = 0;
      orb.panY = 0;
    }
    camUpdate();
  }

  followActiveStack();
  buildSceneDebounced('ACTIVE-STACK', ACTIVATION_DELAY_MS);
}

function paintRow(row, st, active) {
  row.style.borderColor = active ? st.color : ROW_IDLE_BORDER;
  row.style.background = active ? ROW_ACTIVE_BG : ROW_IDLE_BG;
  const name = row.querySelector('[data-stack-name]');
  if (name && name !== document.activeElement) name.style.color = active ? st.color : NAME_IDLE_COLOR;
}

export function highlightActiveRow() {
  const list = document.getElementById('stackList');
  if (!list) return;
  const active = S();
  list.querySelectorAll('.st-row').forEach((row, i) => {
    const st = stacks[i];
    if (st) paintRow(row, st, st === active);
  });
}

function nextColor(color) {
  const i = STACK_COLORS.indexOf(color);
  return STACK_COLORS[i < 0 ? 0 : (i + 1) % STACK_COLORS.length];
}

// Clicks and keys inside the row's own controls stay there.
function keepInside(el, ...types) {
  for (const type of types) el.addEventListener(type, (e) => e.stopPropagation());
}

// The stack each row was built for, so a rebuild can tell whether the row
// whose name field is being typed in still belongs to a live stack.
const rowStack = new WeakMap();
// Name fields thrown away with their stack's row: whatever their text, it
// names a stack that is no longer in the list and commits nothing.
const discarded = new WeakSet();

function nameField(st) {
  const input = document.createElement('input');
  input.type = 'text';
  input.className = 'st-name';
  input.value = st.name;
  input.setAttribute('data-stack-name', String(st.id));
  input.spellcheck = false;
  keepInside(input, 'click', 'keydown', 'keyup', 'keypress');
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      input.blur();
    } else if (e.key === 'Escape') {
      input.value = st.name;
      input.blur();
    }
  });
  input.addEventListener('change', () => {
    if (discarded.has(input)) return;
    const name = input.value.trim();
    if (!name) {
      input.value = st.name;
      return;
    }
    input.value = name;
    if (name === st.name) return;
    st.name = name;
    buildScene();
  });
  // The highlight colour waits until the field no longer has the focus.
  input.addEventListener('blur', () => highlightActiveRow());
  return input;
}

function showCount(el, st) {
  const n = st.data.length;
  el.className = n > 0 ? 'st-count' : 'st-count none';
  el.textContent = n > 0 ? `${n}pts` : '—';
}

function stackRow(st) {
  const row = document.createElement('div');
  row.className = 'st-row';
  row.addEventListener('click', () => setActiveStack(st.id));

  const dot = document.createElement('span');
  dot.className = 'st-dot';
  dot.title = 'Click to change color';
  dot.style.background = st.color;
  dot.addEventListener('click', (e) => {
    e.stopPropagation();
    st.color = nextColor(st.color);
    dot.style.background = st.color;
    row.style.borderColor = st.color;
    buildScene();
  });

  const count = document.createElement('span');
  showCount(count, st);

  row.append(dot, nameField(st), count);
  rowStack.set(row, st);
  return row;
}

// The row whose name field has the focus, with its stack, or null.
function focusedNameRow(list) {
  const el = document.activeElement;
  if (!isStackNameField(el) || !list.contains(el)) return null;
  const row = el.closest('.st-row');
  const st = row ? rowStack.get(row) : undefined;
  return st ? { row, field: el, st } : null;
}

// The kept row shows its stack as a fresh one would, all but the name field,
// whose text is the user's until the edit ends.
function refreshRow(row, st) {
  const dot = row.querySelector('.st-dot');
  if (dot) dot.style.background = st.color;
  const count = row.querySelector('.st-count');
  if (count) showCount(count, st);
  row.querySelector('[data-stack-name]')?.setAttribute('data-stack-name', String(st.id));
  return row;
}

function notesBlock(st) {
  const notes = document.createElement('textarea');
  notes.className = 'st-notes';
  notes.rows = 2;
  notes.placeholder = 'Add notes for this kiln…';
  notes.value = st.notes || '';
  keepInside(notes, 'click', 'keydown', 'keyup', 'keypress');
  notes.addEventListener('input', () => { st.notes = notes.value; });
  return notes;
}

// A name field being typed in survives the rebuild: its row stays in the
// document (taking it out would end the edit, and the rebuilt row would show
// the old name) and the list is rebuilt around it. When its stack has left
// the list, the field goes with the rest and its text with it.
export function renderStackManagerSidebar() {
  const list = document.getElementById('stackList');
  if (!list) return;
  let kept = focusedNameRow(list);
  if (kept && !stacks.includes(kept.st)) {
    discarded.add(kept.field);
    kept = null;
  }
  const nodes = stacks.flatMap((st) => [st === kept?.st ? refreshRow(kept.row, st) : stackRow(st), notesBlock(st)]);
  if (!kept) {
    list.replaceChildren(...nodes);
  } else {
    for (const child of [...list.children]) if (child !== kept.row) child.remove();
    const at = nodes.indexOf(kept.row);
    kept.row.before(...nodes.slice(0, at));
    kept.row.after(...nodes.slice(at + 1));
  }
  highlightActiveRow();
}

export function showAnalysisSection() {
  const smart = document.getElementById('analysisSec');
  if (smart) smart.classList.toggle('show', holdsReadings(S()));
  const fleet = document.getElementById('fleetAnalysisSec');
  if (fleet) fleet.style.display = stacks.filter(holdsReadings).length >= 2 ? '' : 'none';
}

export function initStackListOps() {}

export function exposeStackList(target) {
  Object.assign(target, { setActiveStack, highlightActiveRow, renderStackManagerSidebar, showAnalysisSection });
}
