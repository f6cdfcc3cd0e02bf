// The file-dialog service's member of the host global.
(() => {
  'use strict';
  const host = window.__HOST__;
  const bridge = window.__HOST_INTERNALS__;
  if (!host || !bridge) return;
  host.dialog = Object.freeze({
    save: (options = {}) => bridge.invoke('plugin:dialog|save', { options }),
    open: (options = {}) => bridge.invoke('plugin:dialog|open', { options }),
    message: (message, options = {}) =>
      bridge.invoke('plugin:dialog|message', { message: String(message), title: options.title }),
  });
})();
