// The windows that cover the page while they are open, and the keyboard
// focus while one is: Tab and Shift+Tab go round the topmost window's
// controls, nothing behind it takes the focus, and when it closes the focus
// goes back to where it was when it opened. The keyboard shortcuts of the 3D
// view ask `isModalWindowOpen()` and stay out of the way.

// Settings, bulk loader, column picker, report save window, the two
// confirmations (new workspace, open project), terms gate, setup wizard and
// terms viewer. The open-project confirmation is built and removed each time.
const MODAL_WINDOWS = [
  '#settingsModal', '#bulkModal', '#colPickerModal', '#reportSaveModal', '#newKilnModal',
  '#projectOpenConfirm', '#eulaModal', '#kilnWalkModal', '#licenseModal',
].join(', ');

const FOCUSABLE = 'a[href], area[href], button, input, select, textarea, iframe, summary, [tabindex], [contenteditable]';

function isRendered(el) {
  return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
}

function zOf(el) {
  const z = parseInt(getComputedStyle(el).zIndex, 10);
  return Number.isFinite(z) ? z : 0;
}

// Open windows from bottom to top: by stacking level, and on equal levels the
// later in the document lies on top.
function openModalWindows() {
  const open = [...document.querySelectorAll(MODAL_WINDOWS)].filter(isRendered);
  return open.map((el, i) => ({ el, i, z: zOf(el) })).sort((a, b) => a.z - b.z || a.i - b.i).map((o) => o.el);
}

export function topModalWindow() {
  return openModalWindows().at(-1) || null;
}

export function isModalWindowOpen() {
  return topModalWindow() !== null;
}

// The controls Tab reaches inside `root`, in document order.
function tabStops(root) {
  return [...root.querySelectorAll(FOCUSABLE)].filter((el) =>
    el.tabIndex >= 0 && !el.disabled && !(el.tagName === 'INPUT' && el.type === 'hidden') && !el.closest('[inert]') && isRendered(el));
}

const follows = (a, b) => (b.compareDocumentPosition(a) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0 && !a.contains(b);
const precedes = (a, b) => (b.compareDocumentPosition(a) & Node.DOCUMENT_POSITION_PRECEDING) !== 0 && !a.contains(b);

function nextStop(root, from, back) {
  const stops = tabStops(root);
  if (stops.length === 0) return null;
  if (!from || !root.contains(from)) return back ? stops.at(-1) : stops[0];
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

// Focus arriving behind the topmost window (a click on something above it
// that is no part of it, a script) does not stay there.
function onFocusIn(e) {
  const top = topModalWindow();
  if (top && e.target instanceof Element && !top.contains(e.target)) e.target.blur();
}

// The open windows as last seen, each with the element that had the focus
// when it opened.
let seen = [];

function followWindows() {
  const open = openModalWindows();
  const closed = seen.filter((rec) => !open.includes(rec.el));
  const giveBack = closed.length ? closed.at(-1).returnTo : null;
  const next = [];
  for (const el of open) {
    const rec = seen.find((r) => r.el === el);
    if (rec) {
      next.push(rec);
      continue;
    }
    const active = document.activeElement;
    next.push({ el, returnTo: active && active !== document.body && !el.contains(active) ? active : null });
  }
  seen = next;
  const top = open.at(-1) || null;
  if (top && !top.contains(document.activeElement)) {
    // What had the focus is behind the window now: Enter or Space must not
    // reach it. A window that focused one of its own controls keeps it.
    leaveFocus();
  }
  const unfocused = !document.activeElement || document.activeElement === document.body;
  if (giveBack && unfocused && giveBack.isConnected && isRendered(giveBack) && (!top || top.contains(giveBack))) {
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
    for (const el of document.querySelectorAll(MODAL_WINDOWS)) watch.observe(el, { attributes: true, attributeFilter: ['style', 'class'] });
    followWindows();
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watchWindows);
  else watchWindows();
}
