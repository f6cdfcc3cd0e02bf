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

  // A text file comes in ranges, one call each, the next asked for when one
  // arrives, so that no other call waits behind more than a range and no
  // single decode holds up the page. A small file is one range. Every later
  // range names the stamp of the first, and the host refuses it if the file
  // is no longer that one. One decoder runs across the ranges: UTF-8, a
  // byte order mark at the start dropped, bad bytes replaced, and a
  // character split between two ranges decoded whole.
  async function readTextFile(path, options) {
    const args = { path: encodePath(path), options: options || {} };
    const range = (offset, stamp) =>
      bridge.invoke('plugin:fs|read_text_file', { ...args, range: stamp ? { offset, stamp } : { offset } }, { reply: 'range' });
    const first = await range(0);
    const { size, stamp } = first;
    const decoder = new TextDecoder('utf-8');
    let offset = first.bytes.length;
    if (offset >= size) return decoder.decode(first.bytes);
    let next = range(offset, stamp);
    let text = decoder.decode(first.bytes, { stream: true });
    while (true) {
      const got = await next;
      // A file that grew is caught by its stamp; one that gives nothing
      // before its end would never finish.
      if (got.bytes.length === 0) throw `failed to read file as text at path: ${path} with error: the file became shorter while it was read`;
      offset += got.bytes.length;
      const more = offset < size;
      if (more) next = range(offset, stamp);
      text += decoder.decode(got.bytes, { stream: more });
      if (!more) return text;
    }
  }

  host.fs = Object.freeze({
    writeFile: async (path, data, options) => {
      await write('plugin:fs|write_file', path, asBytes(data), options);
    },
    writeTextFile: async (path, text, options) => {
      await write('plugin:fs|write_text_file', path, new TextEncoder().encode(String(text)), options);
    },
    readTextFile,
    readFile: (path, options) => bridge.invoke('plugin:fs|read_file', { path: encodePath(path), options: options || {} }),
    readDir: (path, options) => bridge.invoke('plugin:fs|read_dir', { path: encodePath(path), options: options || {} }),
  });
})();
