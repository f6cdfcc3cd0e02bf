// The default-application service's member of the host global.
(() => {
  'use strict';
  const host = window.__HOST__;
  const bridge = window.__HOST_INTERNALS__;
  if (!host || !bridge) return;
  host.opener = Object.freeze({
    openPath: (path, openWith) => bridge.invoke('plugin:opener|open_path', { path: String(path), with: openWith }),
    openUrl: (url, openWith) => bridge.invoke('plugin:opener|open_url', { url: String(url), with: openWith }),
  });
})();
