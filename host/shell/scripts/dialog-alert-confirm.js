// The file-dialog service's own page script: the page's native alert and
// confirm become native dialogs of the host.
(() => {
  'use strict';
  const bridge = window.__HOST_INTERNALS__;
  if (!bridge) return;
  const text = (message) => (message === undefined ? '' : String(message));
  window.alert = (message) => {
    bridge.invoke('plugin:dialog|message', { message: text(message) }).catch(() => {});
  };
  window.confirm = (message) => bridge.invoke('plugin:dialog|confirm', { message: text(message) });
})();
