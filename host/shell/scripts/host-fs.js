// The file-access service's member of the host global. Paths travel
// URI-component-encoded (the host decodes them once); file contents travel as
// the raw request body.
(() => {
  'use strict';
  const host = window.__HOST__;
  const bridge = window.__HOST_INTERNALS__;
  if (!host || !bridge) return;

  const encodePath = (path) => encodeURIComponent(String(path));

  function asBytes(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (Array.isArray(data)) return Uint8Array.from(data);
    throw 'writeFile expects bytes';
  }

  const write = (cmd, path, bytes, options) =>
    bridge.invoke(cmd, bytes, {
      headers: { path: encodePath(path), options: encodeURIComponent(JSON.stringify(options || {})) },
    });

  host.fs = Object.freeze({
    writeFile: async (path, data, options) => {
      await write('plugin:fs|write_file', path, asBytes(data), options);
    },
    writeTextFile: async (path, text, options) => {
      await write('plugin:fs|write_text_file', path, new TextEncoder().encode(String(text)), options);
    },
    // UTF-8, a byte order mark dropped and bad bytes replaced, as a
    // TextDecoder would, but decoded by the web view itself.
    readTextFile: (path, options) =>
      bridge.invoke('plugin:fs|read_text_file', { path: encodePath(path), options: options || {} }, { reply: 'text' }),
    readFile: (path, options) => bridge.invoke('plugin:fs|read_file', { path: encodePath(path), options: options || {} }),
    readDir: (path, options) => bridge.invoke('plugin:fs|read_dir', { path: encodePath(path), options: options || {} }),
  });
})();
