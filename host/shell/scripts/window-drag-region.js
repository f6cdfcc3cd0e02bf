// The shell's drag region: a primary press directly on an element marked
// with data-host-drag-region (no value) drags the window; a double press
// toggles maximized and restored. Presses on or inside clickable elements
// that do not carry the marker themselves are the page's.
(() => {
  'use strict';
  const bridge = window.__HOST_INTERNALS__;
  if (!bridge) return;
  const MARKER = 'data-host-drag-region';
  const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const INTERACTIVE_ROLES = new Set([
    'button', 'link', 'checkbox', 'radio', 'switch', 'tab', 'menuitem', 'menuitemcheckbox', 'menuitemradio',
    'option', 'slider', 'spinbutton', 'textbox', 'combobox', 'searchbox', 'treeitem',
  ]);

  const marked = (el) => el.getAttribute(MARKER) === '';

  function clickable(el) {
    if (CLICKABLE_TAGS.has(el.tagName)) return true;
    if (el.isContentEditable) return true;
    if (el.hasAttribute('tabindex')) return true;
    const role = el.getAttribute('role');
    return role !== null && INTERACTIVE_ROLES.has(role.trim().toLowerCase());
  }

  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element) || !marked(target)) return;
    for (let el = target; el; el = el.parentElement) {
      if (clickable(el) && !marked(el)) return;
    }
    const cmd = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    bridge.invoke(cmd, {}).catch(() => {});
  });
})();
