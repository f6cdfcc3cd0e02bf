// End to end: the real shell under Xvfb with the real embedded page, driven
// through WebKitWebDriver. Page-side behaviour is reached through the host
// global only, so these tests do not depend on the page's own features.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, hostEnv, runToEnd, startHost } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;
const SHIPPED = process.env.TARNWELL_HOST;
const FAILING = process.env.TARNWELL_FAILING_CONTEXT_HOST;
const PAGE = process.env.TARNWELL_PAGE_HTML;
const SCREEN = { width: 1600, height: 1000 }; // the Xvfb screen the test command sets up

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The same pseudo-random bytes in node and in the page.
const PATTERN_SOURCE = '(n) => { const b = new Uint8Array(n); let x = 2463534242; for (let i = 0; i < n; i++) { x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0; b[i] = x & 0xff; } return b; }';
const pattern = eval(PATTERN_SOURCE);

describe('a running host', () => {
  let home;
  let host;
  before(async () => {
    home = makeHome();
    host = await startHost(HOST, home);
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
  });

  test('writes nothing to standard error while starting', () => {
    assert.equal(host.output.stderr, '');
  });

  test('opens its one window maximized, undecorated and titled', async () => {
    const r = await host.run(`
      const w = window.__HOST__.window.getCurrentWindow();
      return { label: w.label, maximized: await w.isMaximized(), decorated: await w.isDecorated(),
               resizable: await w.isResizable(), title: await w.title(), inner: await w.innerSize(),
               page: [window.innerWidth, window.innerHeight], screen: [screen.width, screen.height] };`);
    assert.ok(r.ok, r.error);
    assert.deepEqual(r.value, {
      label: 'main', maximized: true, decorated: false, resizable: true, title: 'Tarnwell',
      inner: { width: SCREEN.width, height: SCREEN.height },
      page: [SCREEN.width, SCREEN.height], screen: [SCREEN.width, SCREEN.height],
    });
  });

  test('has the host global with its members before the page runs a script of its own', async () => {
    const r = await host.run('return window.__FIRST_SCRIPT_PROBE__;');
    assert.ok(r.ok && r.value, 'the first-script probe did not fire');
    for (const member of ['dialog', 'fs', 'opener', 'core', 'path', 'window']) {
      assert.ok(r.value.hostMembers.includes(member), `${member} missing: ${r.value.hostMembers}`);
    }
    assert.equal(r.value.internals, 'object');
    assert.match(host.output.stdout, /"probe":"first-script"/);
  });

  test('serves the embedded page byte for byte on every path', async () => {
    const expected = sha256(readFileSync(PAGE));
    const r = await host.run(`
      const digest = async (path) => {
        const res = await fetch(path);
        const bytes = await res.arrayBuffer();
        const hash = await crypto.subtle.digest('SHA-256', bytes);
        return [res.status, res.headers.get('Content-Type'),
                Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('')];
      };
      return { origin: location.origin, page: await digest('/index.html'), other: await digest('/favicon.ico') };`);
    assert.ok(r.ok, r.error);
    assert.equal(r.value.origin, 'app://localhost');
    assert.deepEqual(r.value.page, [200, 'text/html; charset=utf-8', expected]);
    assert.deepEqual(r.value.other, [200, 'text/html; charset=utf-8', expected]);
  });

  test('answers greet and refuses what it must', async () => {
    const call = async (cmd, args) => host.run(`return await window.__HOST__.core.invoke(args[0], args[1]);`, cmd, args);
    assert.deepEqual(await call('greet', { name: 'Ann' }), { ok: true, value: "Hello, Ann! Tarnwell's host is listening." });
    assert.deepEqual(await call('Greet', { name: 'Ann' }), { ok: false, error: 'Command Greet not found' });
    assert.deepEqual(await call('greet', {}), {
      ok: false, error: 'invalid args `name` for command `greet`: command greet missing required key name',
    });
    assert.deepEqual(await call('plugin:fs|read_file', { path: encodeURIComponent(join(home, 'Documents/x')) }), {
      ok: false, error: 'Command plugin:fs|read_file not allowed by ACL',
    });
    assert.deepEqual(await call('plugin:menu|new', {}), { ok: false, error: 'Command new not found' });
    assert.deepEqual(await host.run('return await window.confirm("Really?");'), {
      ok: false, error: 'Command plugin:dialog|confirm not allowed by ACL',
    });
  });

  test('writes text into Documents and reads the same back', async () => {
    const path = join(home, 'Documents', 'Kiln 1 — überprüft.trnwl');
    const text = JSON.stringify({ kilns: [{ name: 'Kiln 1', readings: [12.5, 14, 19.25] }] }, null, 2);
    const r = await host.run(
      'await window.__HOST__.fs.writeTextFile(args[0], args[1]); return await window.__HOST__.fs.readTextFile(args[0]);',
      path, text);
    assert.deepEqual(r, { ok: true, value: text });
    assert.equal(readFileSync(path, 'utf8'), text);
  });

  test('writes 5 MB of bytes into Documents intact', async () => {
    const path = join(home, 'Documents', 'scan.bin');
    const size = 5 * 1024 * 1024;
    const r = await host.run(`
      const bytes = (${PATTERN_SOURCE})(args[1]);
      const t0 = performance.now();
      await window.__HOST__.fs.writeFile(args[0], bytes);
      const back = await window.__HOST_INTERNALS__.invoke('plugin:fs|read_text_file', { path: encodeURIComponent(args[0]) });
      let same = back.length === bytes.length;
      for (let i = 0; same && i < bytes.length; i++) same = back[i] === bytes[i];
      return { same, length: back.length, ms: performance.now() - t0 };`, path, size);
    assert.ok(r.ok, r.error);
    assert.equal(r.value.length, size);
    assert.equal(r.value.same, true);
    assert.equal(sha256(readFileSync(path)), sha256(pattern(size)));
  });

  test('reads a 64 MiB text file in Documents whole and exact', { timeout: 300000 }, async () => {
    const path = join(home, 'Documents', 'Ofen 3 — Messwerte.csv');
    let chunk = '\uFEFF';
    for (let i = 0; chunk.length < 64 * 1024; i++) chunk += `${i};Zone ü${i % 7};${((i * 7919) % 100000) / 100}\n`;
    const file = Buffer.from(chunk.repeat(Math.ceil((64 * 1024 * 1024) / Buffer.byteLength(chunk))));
    writeFileSync(path, file);
    await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 240000 });
    const r = await host.run(`
      const text = await window.__HOST__.fs.readTextFile(args[0]);
      const bytes = new TextEncoder().encode(text);
      const hash = await crypto.subtle.digest('SHA-256', bytes);
      return { bom: text.charCodeAt(0) === 0xfeff, bytes: bytes.length,
               digest: Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('') };`, path);
    assert.ok(r.ok, r.error);
    // The one byte order mark at the start is dropped, as a UTF-8 decode does.
    const bom = Buffer.byteLength('\uFEFF');
    assert.deepEqual(r.value, { bom: false, bytes: file.length - bom, digest: sha256(file.subarray(bom)) });
  });

  // A large text arrives in ranges, which cut it at every mebibyte among
  // other places. Whatever the cuts fall on, the text is the one a single
  // decode of the whole file gives, as the page decodes a reply's text: the
  // byte order mark dropped, a character split between two ranges whole, bad
  // and unfinished sequences replaced.
  test('reads a text file in ranges exactly as one decode of its bytes', { timeout: 120000 }, async () => {
    const MiB = 1024 * 1024;
    const path = join(home, 'Documents', 'ranges.csv');
    const file = Buffer.alloc(2 * MiB + 64, 0x41);
    Buffer.from('\uFEFF').copy(file, 0);
    Buffer.from('€').copy(file, MiB - 1); // e2 | 82 ac
    Buffer.from([0xf0, 0x9f, 0x42]).copy(file, 2 * MiB - 2); // an unfinished sequence across the cut
    Buffer.from([0xff, 0x0a]).copy(file, 2 * MiB + 10);
    Buffer.from([0xe2, 0x82]).copy(file, file.length - 2); // unfinished at the end
    writeFileSync(path, file);
    const expected = new TextDecoder().decode(file);
    const r = await host.run(`
      const digest = async (text) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))),
        (b) => b.toString(16).padStart(2, '0')).join('');
      const text = await window.__HOST__.fs.readTextFile(args[0]);
      const bytes = await window.__HOST_INTERNALS__.invoke('plugin:fs|read_text_file', { path: encodeURIComponent(args[0]) });
      const whole = await new Response(bytes).text();
      return { length: text.length, digest: await digest(text), sameAsOneDecode: text === whole,
               around: [text.slice(1024 * 1024 - 3, 1024 * 1024), text.slice(-3)] };`, path);
    assert.ok(r.ok, r.error);
    assert.deepEqual(r.value, {
      length: expected.length, digest: sha256(Buffer.from(expected)), sameAsOneDecode: true,
      around: [expected.slice(MiB - 3, MiB), expected.slice(-3)],
    });
    assert.ok(expected.includes('€') && expected.split('\uFFFD').length > 3 && !expected.startsWith('\uFEFF'));
  });

  test('refuses a later range of a file replaced since its first range, rather than mix the two', async () => {
    const path = join(home, 'Documents', 'replaced.csv');
    writeFileSync(path, Buffer.alloc(3 * 1024 * 1024, 0x31));
    const range = (offset, stamp) => host.run(`
      const r = await window.__HOST_INTERNALS__.invoke('plugin:fs|read_text_file',
        { path: encodeURIComponent(args[0]), range: args[2] ? { offset: args[1], stamp: args[2] } : { offset: args[1] } },
        { reply: 'range' });
      return { length: r.bytes.length, size: r.size, stamp: r.stamp };`, path, offset, stamp);
    const first = await range(0);
    assert.ok(first.ok, first.error);
    assert.equal(first.value.size, 3 * 1024 * 1024);
    assert.ok(first.value.length > 0 && first.value.length < first.value.size);
    const second = await range(first.value.length, first.value.stamp);
    assert.ok(second.ok, second.error);
    assert.equal(second.value.stamp, first.value.stamp);
    // Replaced as a save replaces it: a new file of the same size renamed over.
    writeFileSync(`${path}.new`, Buffer.alloc(3 * 1024 * 1024, 0x32));
    renameSync(`${path}.new`, path);
    assert.deepEqual(await range(2 * first.value.length, first.value.stamp), {
      ok: false, error: `failed to read file as text at path: ${path} with error: the file changed while it was read`,
    });
  });

  // Ranges of a quarter of a mebibyte, two asked for at a time once the
  // first has given the size and stamp, so that a call made meanwhile waits
  // behind little. The page's fetch is watched to see the ranges asked for,
  // the longest reply and how many were out at once. Wherever the cuts fall
  // the text is the one decode of the whole file gives; a file replaced
  // between ranges is refused, and the range still out when that happens is
  // not left as an unheard refusal.
  test('reads a large text in quarter-mebibyte ranges, two asked for at a time', { timeout: 120000 }, async () => {
    const RANGE = 256 * 1024;
    const files = {
      // An exact number of ranges, with characters of two, three and four
      // bytes cut at the first three boundaries.
      'exact.csv': (() => {
        const b = Buffer.alloc(4 * RANGE, 0x41);
        Buffer.from('é').copy(b, RANGE - 1); // c3 | a9
        Buffer.from('€').copy(b, 2 * RANGE - 2); // e2 82 | ac
        Buffer.from('😀').copy(b, 3 * RANGE - 1); // f0 | 9f 98 80
        return b;
      })(),
      // One byte into a last range.
      'odd.csv': Buffer.concat([Buffer.alloc(2 * RANGE, 0x31), Buffer.from('\n')]),
    };
    const paths = Object.keys(files).map((name) => join(home, 'Documents', name));
    Object.values(files).forEach((bytes, i) => writeFileSync(paths[i], bytes));
    const replaced = join(home, 'Documents', 'replaced-midway.csv');
    writeFileSync(replaced, Buffer.alloc(4 * RANGE, 0x33));
    const r = await host.run(`
      const realFetch = window.fetch;
      const READ = 'app://localhost/ipc/' + encodeURIComponent('plugin:fs|read_text_file');
      let calls = [];
      let out = 0;
      let mostOut = 0;
      let onFirst = null;
      window.fetch = async (url, init) => {
        if (url !== READ) return realFetch(url, init);
        const { range } = JSON.parse(init.body);
        out++;
        mostOut = Math.max(mostOut, out);
        try {
          const response = await realFetch(url, init);
          if (response.ok) calls.push({ offset: range.offset, length: (await response.clone().arrayBuffer()).byteLength });
          if (range.offset === 0 && onFirst) await onFirst();
          return response;
        } finally {
          out--;
        }
      };
      const unheard = [];
      const listen = (e) => unheard.push(String(e.reason));
      window.addEventListener('unhandledrejection', listen);
      const digest = async (text) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))),
        (b) => b.toString(16).padStart(2, '0')).join('');
      try {
        const reads = [];
        for (const path of args.slice(0, 2)) {
          calls = [];
          mostOut = 0;
          const text = await window.__HOST__.fs.readTextFile(path);
          calls.sort((a, b) => a.offset - b.offset);
          reads.push({ length: text.length, digest: await digest(text), offsets: calls.map((c) => c.offset),
                       longest: Math.max(...calls.map((c) => c.length)), mostOut });
        }
        // Replaced, as a save replaces a file, once its first range is in.
        onFirst = async () => {
          onFirst = null;
          await window.__HOST__.fs.writeFile(args[2], new Uint8Array(${4 * RANGE}).fill(0x34));
        };
        const refusal = await window.__HOST__.fs.readTextFile(args[2]).then(() => 'read', String);
        // Every range asked for has had its answer; a refusal nobody heard
        // is reported at the latest one turn of the event loop after that.
        while (out > 0) await new Promise((ok) => setTimeout(ok, 10));
        await new Promise((ok) => setTimeout(ok, 0));
        return { reads, refusal, unheard };
      } finally {
        window.fetch = realFetch;
        window.removeEventListener('unhandledrejection', listen);
      }`, ...paths, replaced);
    assert.ok(r.ok, r.error);
    const expected = Object.values(files).map((bytes) => new TextDecoder().decode(bytes));
    assert.deepEqual(r.value, {
      reads: [
        { length: expected[0].length, digest: sha256(Buffer.from(expected[0])), offsets: [0, RANGE, 2 * RANGE, 3 * RANGE], longest: RANGE, mostOut: 2 },
        { length: expected[1].length, digest: sha256(Buffer.from(expected[1])), offsets: [0, RANGE, 2 * RANGE], longest: RANGE, mostOut: 2 },
      ],
      refusal: `failed to read file as text at path: ${replaced} with error: the file changed while it was read`,
      unheard: [],
    });
    assert.ok(['é', '€', '😀'].every((c) => expected[0].includes(c)) && !expected[0].includes('\uFFFD'));
  });

  test('takes a raw body only for the two file writes, and refuses it unread anywhere else', async () => {
    const path = join(home, 'Documents', 'raw.csv');
    writeFileSync(path, '1,2\n');
    const send = (cmd, text) => host.run(`
      return await window.__HOST_INTERNALS__.invoke(args[0], new TextEncoder().encode(args[1]),
        { headers: { path: encodeURIComponent(args[2]) } });`, cmd, text, path);
    // A body the command cannot take is refused whole: the same for a JSON
    // text sent as bytes and for many megabytes.
    const big = '{"name":"Ann","path":"x"}'.padEnd(16 * 1024 * 1024, ' ');
    for (const cmd of ['greet', 'plugin:fs|read_dir', 'plugin:fs|read_text_file', 'plugin:opener|open_path']) {
      for (const body of ['{"name":"Ann"}', big]) {
        assert.deepEqual(await send(cmd, body), { ok: false, error: 'unexpected invoke body' }, `${cmd}, ${body.length} bytes`);
      }
    }
    assert.equal(readFileSync(path, 'utf8'), '1,2\n');
    assert.deepEqual(await send('plugin:fs|write_text_file', '3,4\n'), { ok: true, value: null });
    assert.equal(readFileSync(path, 'utf8'), '3,4\n');
    assert.deepEqual(await send('plugin:fs|write_file', big), { ok: true, value: null });
    assert.equal(readFileSync(path, 'utf8'), big);
    assert.deepEqual(await host.run('return await window.__HOST__.core.invoke("greet", { name: "after" });'),
      { ok: true, value: "Hello, after! Tarnwell's host is listening." });
  });

  test('lists a folder in Documents', async () => {
    writeFileSync(join(home, 'Documents', 'stack-a.csv'), '1,2\n');
    const r = await host.run('return await window.__HOST__.fs.readDir(args[0]);', join(home, 'Documents'));
    assert.ok(r.ok, r.error);
    assert.ok(r.value.some((e) => e.name === 'stack-a.csv' && e.isFile && !e.isDirectory && !e.isSymlink));
  });

  test('refuses a write into the application data folder', async () => {
    const dir = await host.run('return await window.__HOST__.path.appLocalDataDir();');
    assert.deepEqual(dir, { ok: true, value: join(home, '.local/share/com.vennacor.tarnwell') });
    const flag = join(dir.value, 'eula_v3.flag');
    const r = await host.run('return await window.__HOST__.fs.writeTextFile(args[0], "1");', flag);
    assert.deepEqual(r, { ok: false, error: `forbidden path: ${flag}` });
    assert.equal(existsSync(flag), false);
    const read = await host.run('return await window.__HOST__.fs.readTextFile(args[0]);', flag);
    assert.deepEqual(read, { ok: false, error: `forbidden path: ${flag}` });
  });

  test('accepts calls only from the top frame', async () => {
    const r = await host.run(`
      const frame = document.createElement('iframe');
      frame.src = URL.createObjectURL(new Blob(['<p>inner</p>'], { type: 'text/html' }));
      document.body.appendChild(frame);
      await new Promise((ok) => frame.addEventListener('load', ok, { once: true }));
      const inner = frame.contentWindow;
      const res = await inner.fetch('app://localhost/ipc/greet', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name: 'x' }) });
      const out = { innerHost: typeof inner.__HOST__, innerInternals: typeof inner.__HOST_INTERNALS__,
                    status: res.status, text: await res.text() };
      frame.remove();
      return out;`);
    assert.deepEqual(r, {
      ok: true,
      value: { innerHost: 'undefined', innerInternals: 'undefined', status: 403, text: 'Command greet not allowed by ACL' },
    });
  });

  test('keeps the top frame on its own origin and opens no second window', async () => {
    const r = await host.run(`
      const opened = window.open('https://example.invalid/popup');
      location.href = 'https://example.invalid/';
      await new Promise((ok) => setTimeout(ok, 700));
      return { opened: opened === null, origin: location.origin };`);
    assert.deepEqual(r, { ok: true, value: { opened: true, origin: 'app://localhost' } });
  });

  test('sends a new-window web link to the default application', async () => {
    const log = join(home, 'opened.log');
    const r = await host.run(`
      const a = document.createElement('a');
      a.href = 'https://vennacor.example/tarnwell?from=app';
      a.target = '_blank';
      a.textContent = 'site';
      document.body.appendChild(a);
      a.click();
      a.remove();
      return location.origin;`);
    assert.deepEqual(r, { ok: true, value: 'app://localhost' });
    assert.ok(await host.waitFor(() => existsSync(log) && readFileSync(log, 'utf8').includes('https://vennacor.example/tarnwell?from=app')),
      'the default application was not asked to open the link');
  });

  test('opens a saved file with the default application, and refuses the rest', async () => {
    const log = join(home, 'opened.log');
    const file = join(home, 'Documents', 'export.csv');
    writeFileSync(file, 'layer,row\n');
    const r = await host.run('return await window.__HOST__.opener.openPath(args[0]);', file);
    assert.deepEqual(r, { ok: true, value: null });
    assert.ok(await host.waitFor(() => existsSync(log) && readFileSync(log, 'utf8').includes(file)),
      'the default application was not asked to open the file');
    for (const [url, expected] of [['javascript:alert(1)', false], ['file:///etc/passwd', false], ['smb://x/y', false]]) {
      const u = await host.run('return await window.__HOST__.opener.openUrl(args[0]);', url);
      assert.deepEqual(u, { ok: expected, error: `Not allowed to open url ${url}` });
    }
    const outside = await host.run('return await window.__HOST__.opener.openPath("/etc/passwd");');
    assert.deepEqual(outside, { ok: false, error: 'Not allowed to open path /etc/passwd' });
    const withApp = await host.run('return await window.__HOST__.opener.openPath(args[0], "/bin/sh");', file);
    assert.deepEqual(withApp, { ok: false, error: `Not allowed to open path ${file}` });
  });

  test('still lets the page download a file', async () => {
    const target = join(home, 'Downloads', 'tarnwell-fallback.csv');
    const r = await host.run(`
      const a = document.createElement('a');
      a.href = 'data:text/csv;charset=utf-8,' + encodeURIComponent('layer,row\\n1,2\\n');
      a.download = 'tarnwell-fallback.csv';
      document.body.appendChild(a);
      a.click();
      a.remove();
      return location.origin;`);
    assert.deepEqual(r, { ok: true, value: 'app://localhost' });
    assert.ok(await host.waitFor(() => existsSync(target) && readFileSync(target, 'utf8') === 'layer,row\n1,2\n', 10000),
      'the download did not arrive in Downloads');
  });

  test('restores to 1280 by 800 centred and maximizes again', async () => {
    const r = await host.run(`
      const w = window.__HOST__.window.getCurrentWindow();
      const settle = () => new Promise((ok) => setTimeout(ok, 400));
      await w.unmaximize(); await settle();
      const restored = { maximized: await w.isMaximized(), size: await w.outerSize(), at: await w.outerPosition(),
                         page: [window.innerWidth, window.innerHeight] };
      await w.maximize(); await settle();
      const again = { maximized: await w.isMaximized(), page: [window.innerWidth, window.innerHeight] };
      return { restored, again };`);
    assert.ok(r.ok, r.error);
    assert.deepEqual(r.value.restored, {
      maximized: false, size: { width: 1280, height: 800 },
      at: { x: (SCREEN.width - 1280) / 2, y: (SCREEN.height - 800) / 2 }, page: [1280, 800],
    });
    assert.deepEqual(r.value.again, { maximized: true, page: [SCREEN.width, SCREEN.height] });
  });

  test('a double press on the drag region toggles maximized, but not inside an unmarked link', async () => {
    const setup = await host.run(`
      const bar = document.createElement('div');
      bar.id = 'test-drag-bar';
      bar.setAttribute('data-host-drag-region', '');
      bar.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:40px;z-index:99999;background:#123';
      const button = document.createElement('button');
      button.id = 'test-drag-button';
      button.setAttribute('data-host-drag-region', '');
      button.textContent = 'x';
      button.style.cssText = 'position:absolute;left:500px;top:5px;width:60px;height:30px';
      const inner = document.createElement('span');
      inner.id = 'test-drag-inner';
      inner.setAttribute('data-host-drag-region', '');
      inner.textContent = 'in';
      const link = document.createElement('a');
      link.style.cssText = 'position:absolute;left:400px;top:5px;width:60px;height:30px;display:block';
      link.appendChild(inner);
      bar.append(button, link);
      document.body.appendChild(bar);
      return true;`);
    assert.ok(setup.ok, setup.error);
    const doublePress = async (x, y) => {
      const pointer = { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
        { type: 'pointerMove', x, y, origin: 'viewport' },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
        { type: 'pause', duration: 400 } ] };
      await host.request('POST', `/session/${host.sessionId}/actions`, { actions: [pointer] });
      await host.request('DELETE', `/session/${host.sessionId}/actions`);
      const r = await host.run('return await window.__HOST__.window.getCurrentWindow().isMaximized();');
      return r.value;
    };
    assert.equal(await doublePress(420, 20), true, 'a marked element inside an unmarked link is the page\'s');
    assert.equal(await doublePress(100, 20), false, 'the drag region restores the window');
    assert.equal(await doublePress(520, 20), true, 'a clickable element that carries the marker itself counts');
    await host.run('document.getElementById("test-drag-bar").remove(); return true;');
  });

  test('keeps the page at its normal zoom with Ctrl and plus or minus', async () => {
    const zoomOf = async () => (await host.run('return [window.innerWidth, window.devicePixelRatio];')).value;
    const before = await zoomOf();
    await host.run(`window.__seen = { keys: 0 };
      addEventListener('keydown', (e) => { if (e.ctrlKey && '+=-'.includes(e.key)) window.__seen.keys++; });
      return true;`);
    const keys = { type: 'key', id: 'keyboard', actions: [] };
    for (const k of ['+', '=', '-', '+']) {
      keys.actions.push({ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: k },
                        { type: 'keyUp', value: k }, { type: 'keyUp', value: '\uE009' });
    }
    await host.request('POST', `/session/${host.sessionId}/actions`, { actions: [keys] });
    await host.request('DELETE', `/session/${host.sessionId}/actions`);
    const seen = (await host.run('return window.__seen;')).value;
    assert.equal(seen.keys, 4, 'the key presses did not reach the page');
    assert.deepEqual(await zoomOf(), before);
    assert.equal(before[1], 1);
  });

  test('keeps the page running while a file dialog is open', async () => {
    const r = await host.run(`
      window.__pendingSave = window.__HOST__.dialog.save({ title: 'Save Tarnwell Project', defaultPath: 'p.trnwl' });
      await new Promise((ok) => setTimeout(ok, 300));
      return await window.__HOST__.core.invoke('greet', { name: 'still here' });`);
    assert.deepEqual(r, { ok: true, value: "Hello, still here! Tarnwell's host is listening." });
  });

  test('exits with status 0 when the window is closed', async () => {
    const status = await host.closeWindow();
    assert.deepEqual(status, { code: 0, signal: null });
    host = null;
  });
});

describe('local storage', () => {
  test('written in one run is there in the next', async () => {
    const home = makeHome();
    try {
      // fresh: the helper's own settling would store the same key
      const first = await startHost(HOST, home, { fresh: true });
      const w = await first.run('localStorage.setItem("tarnwell_settings_seen_v3", "1"); return localStorage.getItem("tarnwell_settings_seen_v3");');
      assert.deepEqual(w, { ok: true, value: '1' });
      assert.deepEqual(await first.closeWindow(), { code: 0, signal: null });

      const second = await startHost(HOST, home, { fresh: true });
      const r = await second.run('return localStorage.getItem("tarnwell_settings_seen_v3");');
      assert.deepEqual(r, { ok: true, value: '1' });
      assert.deepEqual(await second.closeWindow(), { code: 0, signal: null });
      assert.ok(existsSync(join(home, '.local/share/com.vennacor.tarnwell')), 'web data is not in the per-user folder');
    } finally {
      removeHome(home);
    }
  });
});

describe('start-up failures', () => {
  test('a context builder that fails exits 101 with one line and no window', async () => {
    const home = makeHome();
    try {
      const withDisplay = await runToEnd(FAILING, [], hostEnv(home));
      assert.equal(withDisplay.code, 101);
      assert.equal(withDisplay.stderr, 'tarnwell: the generated application context failed during creation\n');
      assert.equal(withDisplay.stdout, '', 'the page must never have loaded');
      // It stops before it ever needs the display: without one the message is the same.
      const env = hostEnv(home);
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const withoutDisplay = await runToEnd(FAILING, [], env);
      assert.equal(withoutDisplay.code, 101);
      assert.equal(withoutDisplay.stderr, withDisplay.stderr);
    } finally {
      removeHome(home);
    }
  });

  test('the shipped host without a display exits 101 with one line', async () => {
    const home = makeHome();
    try {
      const env = hostEnv(home);
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const r = await runToEnd(SHIPPED, [], env);
      assert.equal(r.code, 101);
      assert.equal(r.stderr, 'tarnwell: failed to run the application: cannot open the display\n');
    } finally {
      removeHome(home);
    }
  });

  test('the shipped host starts quietly and ignores its command line', async () => {
    const home = makeHome();
    try {
      // --automation means nothing to it; it keeps running until stopped.
      const r = await runToEnd(SHIPPED, ['--automation'], hostEnv(home), 3000);
      assert.equal(r.signal, 'SIGKILL', 'the shipped host ended on its own');
      assert.equal(r.stderr, '');
      assert.equal(r.stdout, '');
    } finally {
      removeHome(home);
    }
  });
});
