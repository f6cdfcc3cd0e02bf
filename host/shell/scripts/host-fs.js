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

  // A text file comes in ranges, one call each, so that no other call waits
  // behind more than a range or two and no single decode holds up the page.
  // A small file is one range. The first range gives the file's size, its
  // stamp and the length of every range but the last; after it two ranges
  // are asked for at a time, so the host has the next one on its way while
  // the page decodes one. Every later range names the stamp of the first,
  // and the host refuses it if the file is no longer that one. One decoder
  // runs across the ranges, in file order: UTF-8, a byte order mark at the
  // start dropped, bad bytes replaced, and a character split between two
  // ranges decoded whole.
  const RANGES_IN_FLIGHT = 2;

  async function readTextFile(path, options) {
    const args = { path: encodePath(path), options: options || {} };
    const range = (offset, stamp) =>
      bridge.invoke('plugin:fs|read_text_file', { ...args, range: stamp ? { offset, stamp } : { offset } }, { reply: 'range' });
    const first = await range(0);
    const { size, stamp } = first;
    const decoder = new TextDecoder('utf-8');
    const step = first.bytes.length;
    if (step >= size) return decoder.decode(first.bytes);
    const shorter = () => `failed to read file as text at path: ${path} with error: the file became shorter while it was read`;
    const pending = [];
    let asked = step;
    const askMore = () => {
      while (pending.length < RANGES_IN_FLIGHT && asked < size) {
        const request = { offset: asked, length: Math.min(step, size - asked), reply: range(asked, stamp) };
        // Settled later, in order; a refusal of one read after an earlier
        // one failed is not left unheard.
        request.reply.catch(() => {});
        pending.push(request);
        asked += request.length;
      }
    };
    askMore();
    let text = decoder.decode(first.bytes, { stream: true });
    while (pending.length) {
      const { offset, length, reply } = pending.shift();
      const got = await reply;
      // A file that grew is caught by its stamp; one that gives less than it
      // has left would leave a hole or never finish.
      if (got.bytes.length !== length) throw shorter();
      askMore();
      text += decoder.decode(got.bytes, { stream: offset + length < size });
    }
    return text;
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
