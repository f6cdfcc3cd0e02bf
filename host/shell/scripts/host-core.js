// The shell's page-side interface: creates the host global `__HOST__` with
// its core members and the internal bridge `__HOST_INTERNALS__`.
//
// Every page call is one POST to the local scheme's call endpoint: JSON
// arguments as a JSON body, or raw bytes as the body with the named values
// beside it in request headers. The host answers 200 with JSON (or raw bytes
// for a text read, with named values beside them in response headers) or an
// error status with the refusal text, which becomes the rejection value (a
// string).
(() => {
  'use strict';
  if (window.__HOST_INTERNALS__) return;

  // Filled in by the shell for each run; it proves to the host that a call
  // comes from this top frame and not from a sub-frame or another page.
  const FRAME_TOKEN = '@FRAME_TOKEN@';
  const WINDOW_LABEL = '@WINDOW_LABEL@';
  const ENDPOINT = 'app://localhost/ipc/';

  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);

  // Raw bytes become the caller's value in one native step; a range of a
  // file comes with the file's size and stamp, which the host sends beside it.
  async function settle(response, reply) {
    if (!response.ok) throw await response.text();
    const type = response.headers.get('Content-Type') || '';
    if (type.startsWith('application/json')) return response.json();
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (reply !== 'range') return bytes;
    return {
      bytes,
      size: Number(response.headers.get('Tarnwell-File-Size')),
      stamp: response.headers.get('Tarnwell-File-Stamp'),
    };
  }

  async function invoke(cmd, args = {}, options = {}) {
    const headers = { 'Tarnwell-Frame': FRAME_TOKEN };
    let body;
    if (isBytes(args)) {
      headers['Content-Type'] = 'application/octet-stream';
      for (const [name, value] of Object.entries((options && options.headers) || {})) {
        headers[`Tarnwell-Arg-${name}`] = String(value);
      }
      body = args;
    } else {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(args === undefined || args === null ? {} : args);
    }
    let response;
    try {
      response = await fetch(ENDPOINT + encodeURIComponent(String(cmd)), { method: 'POST', headers, body });
    } catch (err) {
      throw `host call ${cmd} failed: ${err}`;
    }
    return settle(response, options && options.reply);
  }

  Object.defineProperty(window, '__HOST_INTERNALS__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });

  const BaseDirectory = Object.freeze({ AppData: 1, AppLocalData: 2 });

  function windowHandle(label) {
    const call = (name) => invoke(`plugin:window|${name}`, { label });
    return Object.freeze({
      label,
      minimize: () => call('minimize'),
      maximize: () => call('maximize'),
      unmaximize: () => call('unmaximize'),
      toggleMaximize: () => call('toggle_maximize'),
      close: () => call('close'),
      isMaximized: () => call('is_maximized'),
      isMinimized: () => call('is_minimized'),
      isDecorated: () => call('is_decorated'),
      isResizable: () => call('is_resizable'),
      isVisible: () => call('is_visible'),
      isFocused: () => call('is_focused'),
      title: () => call('title'),
      innerSize: () => call('inner_size'),
      outerSize: () => call('outer_size'),
      outerPosition: () => call('outer_position'),
      scaleFactor: () => call('scale_factor'),
      startDragging: () => call('start_dragging'),
    });
  }

  window.__HOST__ = {
    core: Object.freeze({ invoke }),
    app: Object.freeze({
      getName: () => invoke('plugin:app|name'),
      getVersion: () => invoke('plugin:app|version'),
      getIdentifier: () => invoke('plugin:app|identifier'),
    }),
    event: Object.freeze({
      listen: (event, handler) => invoke('plugin:event|listen', { event, handler: typeof handler }),
      emit: (event, payload) => invoke('plugin:event|emit', { event, payload }),
    }),
    path: Object.freeze({
      BaseDirectory,
      appLocalDataDir: () => invoke('plugin:path|resolve_directory', { directory: BaseDirectory.AppLocalData }),
      appDataDir: () => invoke('plugin:path|resolve_directory', { directory: BaseDirectory.AppData }),
    }),
    webview: Object.freeze({
      getCurrentWebview: () => Object.freeze({ label: WINDOW_LABEL }),
    }),
    window: Object.freeze({
      getCurrentWindow: () => windowHandle(WINDOW_LABEL),
    }),
  };
})();
