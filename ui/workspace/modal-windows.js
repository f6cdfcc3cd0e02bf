// The windows that cover the page while they are open, and the keyboard
// focus while one is: Tab and Shift+Tab go round the topmost window's
// controls, nothing behind it takes the focus, and when it closes the focus
// goes back to the control it was opened from. The keyboard shortcuts of the
// 3D view ask `isModalWindowOpen()` and stay out of the way.

// Settings, bulk loader, column picker, report save window, the two
// confirmations (new workspace, open project), terms gate, setup wizard and
// terms viewer; the open-project confirmation is built and removed each
// time. The splash covers the page until it starts to fade, when it already
// lets clicks through. The heatmap panel holds the focus like the others,
// but the view's keys go on working over it: they are what steps and closes it.
const WINDOWS = [
  { sel: '#settingsModal' }, { sel: '#bulkModal' }, { sel: '#colPickerModal' }, { sel: '#reportSaveModal' },
  { sel: '#newKilnModal' }, { sel: '#projectOpenConfirm' }, { sel: '#eulaModal' }, { sel: '#kilnWalkModal' },
  { sel: '#licenseModal' },
  { sel: '#vcSplash', covers: (el) => !el.classList.contains('fade-out') && !el.classList.contains('hidden') },
  { sel: '#heatPanel', viewKeys: true },
];
const WINDOW_SELECTOR = WINDOWS.map((w) => w.sel).join(', ');

// A box that opens over whichever window is on top and belongs to it while
// shown: the report format picker of the heatmap's PDF buttons.
const FLOATING = '#pdfPickerToast';

const FOCUSABLE = 'a[href], area[href], button, input, select, textarea, iframe, summary, [tabindex], [contenteditable]';

function isRendered(el) {
  return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
}

function zOf(el) {
  const z = parseInt(getComputedStyle(el).zIndex, 10);
  return Number.isFinite(z) ? z : 0;
}

function windowOf(el) {
  return WINDOWS.find((w) => el.matches(w.sel));
}

function isOpen(el) {
  const w = windowOf(el);
  return isRendered(el) && (!w.covers || w.covers(el));
}

// Open windows from bottom to top: by stacking level, and on equal levels the
// later in the document lies on top.
function openModalWindows() {
  const open = [...document.querySelectorAll(WINDOW_SELECTOR)].filter(isOpen);
  return open.map((el, i) => ({ el, i, z: zOf(el) })).sort((a, b) => a.z - b.z || a.i - b.i).map((o) => o.el);
}

export function topModalWindow() {
  return openModalWindows().at(-1) || null;
}

// Whether a window is open that keeps the view's keys from acting.
export function isModalWindowOpen() {
  return openModalWindows().some((el) => !windowOf(el).viewKeys);
}

function shownFloating() {
  return [...document.querySelectorAll(FLOATING)].filter(isRendered);
}

// `el` lies in the window `top`, or in a box floating over it.
function within(top, el) {
  return top.contains(el) || shownFloating().some((box) => box.contains(el));
}

// The controls Tab reaches inside `root` and the boxes floating over it, in
// document order.
function tabStops(root) {
  const candidates = [root, ...shownFloating()].flatMap((r) => [...r.querySelectorAll(FOCUSABLE)]);
  return candidates.filter((el) =>
    el.tabIndex >= 0 && !el.disabled && !(el.tagName === 'INPUT' && el.type === 'hidden') && !el.closest('[inert]') && isRendered(el))
    .sort((a, b) => (a === b ? 0 : follows(a, b) ? 1 : -1));
}

const follows = (a, b) => (b.compareDocumentPosition(a) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0 && !a.contains(b);
const precedes = (a, b) => (b.compareDocumentPosition(a) & Node.DOCUMENT_POSITION_PRECEDING) !== 0 && !a.contains(b);

function nextStop(root, from, back) {
  const stops = tabStops(root);
  if (stops.length === 0) return null;
  if (!from || !within(root, from)) return back ? stops.at(-1) : stops[0];
  if (back) {
    const before = stops.filter((el) => precedes(el, from));
    return before.length ? before.at(-1) : stops.at(-1);
  }
  return stops.find((el) => follows(el, from)) || stops[0];
}

function onTab(e) {
  if (e.key !== 'Tab' || e.ctrlKey || e.altKey || e.metaKey) return;
  const top = topModalWindow();
  if (!top) return;
  e.preventDefault();
  const active = document.activeElement === document.body ? null : document.activeElement;
  const next = nextStop(top, active, e.shiftKey);
  if (next) next.focus();
}

function leaveFocus() {
  const el = document.activeElement;
  if (el && el !== document.body && typeof el.blur === 'function') el.blur();
}

// The control that last took the focus outside every window. A window that
// focuses one of its own controls as it opens was opened from this one.
let lastOutside = null;

// Focus arriving behind the topmost window (a click on something above it
// that is no part of it, a script) does not stay there.
function onFocusIn(e) {
  if (!(e.target instanceof Element)) return;
  const top = topModalWindow();
  if (top && !within(top, e.target)) {
    e.target.blur();
    return;
  }
  if (!top) lastOutside = e.target;
}

// The open windows as last seen, each with the control to give the focus
// back to when it closes.
let seen = [];

function opener(el) {
  const active = document.activeElement;
  if (!active || active === document.body) return null;
  return el.contains(active) ? lastOutside : active;
}

function followWindows() {
  const open = openModalWindows();
  const closed = seen.filter((rec) => !open.includes(rec.el));
  const giveBack = closed.length ? closed.at(-1).returnTo : null;
  const next = [];
  for (const el of open) {
    const rec = seen.find((r) => r.el === el);
    next.push(rec || { el, returnTo: opener(el) });
  }
  seen = next;
  const top = open.at(-1) || null;
  if (top && !within(top, document.activeElement)) {
    // What had the focus is behind the window now: Enter or Space must not
    // reach it. A window that focused one of its own controls keeps it.
    leaveFocus();
  }
  // A window closed by its own ✕, Close or Cancel still holds the focus on
  // that hidden control; the focus is nowhere the operator can see.
  const active = document.activeElement;
  const unfocused = !active || active === document.body || closed.some((rec) => rec.el.contains(active));
  if (giveBack && unfocused && giveBack.isConnected && isRendered(giveBack) && (!top || within(top, giveBack))) {
    giveBack.focus({ preventScroll: true });
  }
}

export function initModalFocus() {
  window.addEventListener('keydown', onTab, true);
  document.addEventListener('focusin', onFocusIn, true);
  // The windows open and close by their style or class; the open-project
  // confirmation by being added to and removed from the body. Part of the
  // markup follows the application script, so the watch starts once the
  // whole document is there.
  const watchWindows = () => {
    const watch = new MutationObserver(followWindows);
    watch.observe(document.body, { childList: true });
    for (const el of document.querySelectorAll(WINDOW_SELECTOR)) watch.observe(el, { attributes: true, attributeFilter: ['style', 'class'] });
    followWindows();
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watchWindows);
  else watchWindows();
}
