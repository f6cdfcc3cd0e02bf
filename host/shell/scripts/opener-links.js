// The default-application service's link interception: a web, mail or
// telephone link that would open a new window (target "_blank", or Ctrl or
// Shift held) goes to the system's default application instead.
(() => {
  'use strict';
  const bridge = window.__HOST_INTERNALS__;
  if (!bridge) return;
  const SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((el) => el instanceof HTMLAnchorElement);
    if (!anchor || !anchor.href) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (!SCHEMES.has(url.protocol)) return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: url.href }).catch((err) => console.error(err));
  });
})();
