// End to end: what a hostile page, a hostile file or a slow disk can do to
// the real host, and what the host must do instead. Each case drives the
// real shell under Xvfb through WebKitWebDriver, with the page's calls made
// through the host global (or, where a hostile page would, around it).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync, existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { makeHome, removeHome, startHost } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;
const SWAP = process.env.TARNWELL_SWAP_HELPER;
const MiB = 1024 * 1024;
const CLOSE_BOUND_MS = 5000;

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const PATTERN_SOURCE = '(n) => { const b = new Uint8Array(n); let x = 2463534242; for (let i = 0; i < n; i++) { x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0; b[i] = x & 0xff; } return b; }';
const pattern = eval(PATTERN_SOURCE);

const tempFilesIn = (dir) => readdirSync(dir).filter((n) => n.includes('.tarnwell-'));

// A folder that takes no new names while the files in it stay writable.
// Permissions do not bind root, for whom the folder is made immutable
// instead; either way the system's refusal is returned.
function refuseNewNames(dir) {
  if (process.getuid() === 0) {
    execFileSync('chattr', ['+i', dir]);
    return { why: 'Operation not permitted (os error 1)', undo: () => execFileSync('chattr', ['-i', dir]) };
  }
  chmodSync(dir, 0o555);
  return { why: 'Permission denied (os error 13)', undo: () => chmodSync(dir, 0o755) };
}

// Closes the window from the page and resolves with the exit status and how
// long the process took to end after its window was gone (the host reports
// that moment). The page's own share, getting the close to the host while it
// is busy, is not the host's shutdown.
async function closeAndTime(host) {
  let exitedAt = null;
  host.exited.then(() => { exitedAt = Date.now(); });
  const status = await host.closeWindow();
  const probe = host.output.stdout.split('\n').find((l) => l.includes('"window-closed"'));
  const closedAt = probe ? JSON.parse(probe).at : null;
  return { status, ms: closedAt !== null && exitedAt !== null ? exitedAt - closedAt : Infinity };
}

describe('closing with work in flight', () => {
  test('four writes and a read on a named pipe, then a close: exits 0 in time', { timeout: 60000 }, async (t) => {
    const home = makeHome();
    let host;
    try {
      const fifo = join(home, 'Documents', 'kiln.pipe');
      execFileSync('mkfifo', [fifo]);
      host = await startHost(HOST, home);
      const r = await host.run(`
        window.__calls = [];
        for (let i = 0; i < 4; i++) window.__calls.push(window.__HOST__.fs.writeTextFile(args[0], 'reading ' + i).catch(String));
        window.__calls.push(window.__HOST__.fs.readTextFile(args[0]).catch(String));
        await new Promise((ok) => setTimeout(ok, 300));
        return true;`, fifo);
      assert.ok(r.ok, r.error);
      const { status, ms } = await closeAndTime(host);
      assert.deepEqual(status, { code: 0, signal: null });
      t.diagnostic(`ended ${ms} ms after the window closed`);
      assert.ok(ms < CLOSE_BOUND_MS, `the process took ${ms} ms to end`);
      assert.deepEqual(tempFilesIn(join(home, 'Documents')), []);
    } finally {
      if (host) host.kill();
      removeHome(home);
    }
  });

  test('16 large writes and 300 listings in flight, then a close: exits 0 in time, no temp file, no torn file',
    { timeout: 180000 }, async (t) => {
      const home = makeHome();
      let host;
      try {
        const docs = join(home, 'Documents');
        // Listings of a big folder cost the page next to nothing to send and
        // keep the workers busy, so that most of them are still queued in the
        // host when the close, sent after them, arrives.
        const big = join(docs, 'readings');
        mkdirSync(big);
        for (let i = 0; i < 2000; i++) writeFileSync(join(big, `stack-${i}.csv`), '');
        host = await startHost(HOST, home);
        await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 120000 });
        const r = await host.run(`
          const fs = window.__HOST__.fs;
          window.__calls = [];
          const bytes = (${PATTERN_SOURCE})(args[2]);
          for (let i = 0; i < 16; i++) window.__calls.push(fs.writeFile(args[0] + '/bulk-' + i + '.bin', bytes).then(() => 'ok', String));
          for (let i = 0; i < 300; i++) window.__calls.push(fs.readDir(args[1]).then((e) => e.length, String));
          return window.__calls.length;`, docs, big, 8 * MiB);
        assert.deepEqual(r, { ok: true, value: 316 });
        const { status, ms } = await closeAndTime(host);
        assert.deepEqual(status, { code: 0, signal: null });
        t.diagnostic(`ended ${ms} ms after the window closed`);
      assert.ok(ms < CLOSE_BOUND_MS, `the process took ${ms} ms to end`);
        assert.deepEqual(tempFilesIn(docs), []);
        const whole = sha256(pattern(8 * MiB));
        for (const name of readdirSync(docs).filter((n) => n.startsWith('bulk-'))) {
          assert.equal(sha256(readFileSync(join(docs, name))), whole, `${name} is not whole`);
        }
      } finally {
        if (host) host.kill();
        removeHome(home);
      }
    });
});

describe('a running host under attack', () => {
  let home;
  let host;
  let outside;
  before(async () => {
    home = makeHome();
    outside = mkdtempSync(join(tmpdir(), 'tarnwell-outside-'));
    host = await startHost(HOST, home);
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
    rmSync(outside, { recursive: true, force: true });
  });

  test('refuses reads and writes of a named pipe at once', async () => {
    const fifo = join(home, 'Documents', 'readings.fifo');
    execFileSync('mkfifo', [fifo]);
    const r = await host.run(`
      const fs = window.__HOST__.fs;
      const timed = async (p) => {
        const t0 = performance.now();
        const v = await Promise.race([p.then(() => 'ok', String), new Promise((ok) => setTimeout(() => ok('still waiting'), 3000))]);
        return [v, performance.now() - t0 < 1000];
      };
      return [await timed(fs.writeTextFile(args[0], 'x')), await timed(fs.writeFile(args[0], new Uint8Array([1, 2]))),
              await timed(fs.writeTextFile(args[0], 'x', { append: true })), await timed(fs.readTextFile(args[0])),
              await window.__HOST__.core.invoke('greet', { name: 'after the pipe' })];`, fifo);
    assert.ok(r.ok, r.error);
    const refusedWrite = `failed to write bytes to file at path: ${fifo} with error: not a regular file`;
    assert.deepEqual(r.value, [
      [refusedWrite, true], [refusedWrite, true], [refusedWrite, true],
      [`failed to read file as text at path: ${fifo} with error: not a regular file`, true],
      "Hello, after the pipe! Tarnwell's host is listening.",
    ]);
    assert.equal(statSync(fifo).isFIFO(), true);
  });

  test('appending or writing through a hard link leaves the outside file as it was', async () => {
    const target = join(outside, 'linked', 'moisture-log.txt');
    mkdirSync(dirname(target));
    writeFileSync(target, 'outside\n');
    const cases = [
      ['append', { append: true }, 'outside\nmore\n'],
      ['replace', {}, 'more\n'],
    ];
    for (const [label, options, expected] of cases) {
      const linked = join(home, 'Documents', `linked-${label}.txt`);
      linkSync(target, linked);
      const r = await host.run('return await window.__HOST__.fs.writeTextFile(args[0], "more\\n", args[1]);', linked, options);
      assert.deepEqual(r, { ok: true, value: null }, label);
      assert.equal(readFileSync(target, 'utf8'), 'outside\n', `${label} changed the outside file`);
      assert.equal(readFileSync(linked, 'utf8'), expected, label);
      assert.equal(statSync(linked).nlink, 1, `${label} left the name linked to the outside file`);
    }
  });

  test('lists a folder 200 times while writes run in it, and no listing fails', { timeout: 60000 }, async () => {
    const busy = join(home, 'Documents', 'busy');
    mkdirSync(busy);
    writeFileSync(join(busy, 'stack-a.csv'), '1,2\n');
    const r = await host.run(`
      const fs = window.__HOST__.fs;
      let listing = true;
      const writer = async (k) => {
        let n = 0;
        while (listing) { await fs.writeTextFile(args[0] + '/w-' + k + '.txt', 'pass ' + n++); }
        return n;
      };
      const writers = [0, 1, 2].map(writer);
      let ok = 0;
      const failures = [];
      for (let i = 0; i < 200; i++) {
        try {
          const entries = await fs.readDir(args[0]);
          if (entries.some((e) => e.name === 'stack-a.csv' && e.isFile)) ok++;
          else failures.push('stack-a.csv missing');
        } catch (e) {
          failures.push(String(e));
        }
      }
      listing = false;
      const written = await Promise.all(writers);
      return { ok, failures: failures.slice(0, 3), written: written.every((n) => n > 0) };`, busy);
    assert.deepEqual(r, { ok: true, value: { ok: 200, failures: [], written: true } });
  });

  test('a folder swapped for a symlink during reads and writes never leads outside', { timeout: 60000 }, async (t) => {
    const SWAP_MS = 3000;
    const docs = join(home, 'Documents');
    const elsewhere = join(outside, 'swapped-in');
    mkdirSync(elsewhere);
    mkdirSync(join(docs, 'box'));
    writeFileSync(join(docs, 'box', 'data.txt'), 'inside');
    writeFileSync(join(elsewhere, 'data.txt'), 'OUTSIDE');
    symlinkSync(elsewhere, join(docs, 'box-link'));
    const swapper = spawn(SWAP, [docs, 'box', 'box-link', String(SWAP_MS)], { stdio: ['ignore', 'pipe', 'pipe'] });
    let swaps = '';
    swapper.stdout.on('data', (d) => (swaps += d));
    const swapped = new Promise((ok) => swapper.on('exit', (code) => ok(code)));
    const r = await host.run(`
      const fs = window.__HOST__.fs;
      const end = performance.now() + args[1];
      const seen = { inside: 0, outside: 0, refused: 0, written: 0, other: [] };
      const reader = async () => {
        while (performance.now() < end) {
          try {
            const text = await fs.readTextFile(args[0] + '/box/data.txt');
            if (text === 'inside') seen.inside++;
            else if (text === 'OUTSIDE') seen.outside++;
            else seen.other.push(text);
          } catch { seen.refused++; }
        }
      };
      const writer = async () => {
        for (let i = 0; performance.now() < end; i++) {
          try { await fs.writeTextFile(args[0] + '/box/new-' + i + '.txt', 'x'); seen.written++; } catch { seen.refused++; }
        }
      };
      await Promise.all([reader(), reader(), writer(), writer()]);
      return seen;`, docs, SWAP_MS);
    assert.equal(await swapped, 0, 'the swap helper failed');
    assert.ok(r.ok, r.error);
    const { inside, outside: outsideReads, written, other } = r.value;
    t.diagnostic(`${swaps.trim()} swaps in ${SWAP_MS} ms: ${JSON.stringify(r.value)}`);
    assert.ok(Number(swaps) > 1000, `only ${swaps} swaps`);
    assert.equal(outsideReads, 0, `${outsideReads} reads returned the outside file (${inside} inside)`);
    assert.deepEqual(other, []);
    assert.deepEqual(readdirSync(elsewhere), ['data.txt'], 'files were created outside');
    assert.ok(inside > 0 && written > 0, `the loop did no work: ${JSON.stringify(r.value)}`);
  });

  test('refuses a 100 MB call body without freezing the window', { timeout: 300000 }, async (t) => {
    // A hostile page needs no host global to send one: it learns the frame's
    // token from the bridge's own fetch and posts the body itself.
    await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 120000 });
    const ready = await host.run(`
      const realFetch = window.fetch;
      window.fetch = (url, init) => { window.__token = init.headers['Tarnwell-Frame']; return realFetch(url, init); };
      await window.__HOST__.core.invoke('greet', { name: 'x' });
      window.fetch = realFetch;
      window.__body = new TextEncoder().encode('[' + '1,'.repeat(args[0]) + '1]');
      return window.__body.length;`, 50 * MiB);
    assert.deepEqual(ready, { ok: true, value: 100 * MiB + 3 });
    const results = [];
    for (const cmd of ['plugin:fs|read_dir', 'plugin:fs|read_file']) {
      // Any later call of the page waits behind WebKit's own transfer of the
      // body, so the window's liveness is taken from outside the page: the
      // driver's window-rect requests are answered by the host's event loop.
      let sent = false;
      const sending = host.run(`
        window.__big = null;
        fetch('app://localhost/ipc/' + encodeURIComponent(args[0]), {
          method: 'POST', headers: { 'Tarnwell-Frame': window.__token, 'Content-Type': 'application/json' },
          body: window.__body,
        }).then(async (res) => { window.__big = [res.status, await res.text()]; });
        return true;`, cmd).then(() => { sent = true; });
      let slowest = 0;
      let settled = null;
      const until = Date.now() + 240000;
      for (let i = 0; !settled && Date.now() < until; i++) {
        const t0 = Date.now();
        await host.request('GET', `/session/${host.sessionId}/window/rect`);
        slowest = Math.max(slowest, Date.now() - t0);
        if (sent && i % 10 === 0) settled = (await host.run('return window.__big;')).value;
      }
      await sending;
      const greet = await host.run('return await window.__HOST__.core.invoke("greet", { name: "after" });');
      results.push({ cmd, settled, slowest, greet: greet.value });
    }
    await host.run('delete window.__body; return true;');
    t.diagnostic(JSON.stringify(results));
    const [granted, refused] = results;
    assert.deepEqual(granted.settled, [400, 'unexpected invoke body']);
    assert.deepEqual(refused.settled, [403, 'Command plugin:fs|read_file not allowed by ACL']);
    for (const c of results) {
      assert.ok(c.slowest < 3000, `the window stood still for ${c.slowest} ms during ${c.cmd}`);
      assert.equal(c.greet, "Hello, after! Tarnwell's host is listening.");
    }
  });

  test('200 appends sent at once to one file all land in it', { timeout: 60000 }, async () => {
    const log = join(home, 'Documents', 'moisture-log.txt');
    writeFileSync(log, 'header\n');
    const r = await host.run(`
      const fs = window.__HOST__.fs;
      const sent = [];
      for (let i = 0; i < 200; i++) sent.push(fs.writeTextFile(args[0], 'reading ' + i + '\\n', { append: true }).then(() => 'ok', String));
      const replies = await Promise.all(sent);
      return replies.filter((v) => v !== 'ok');`, log);
    assert.deepEqual(r, { ok: true, value: [] });
    const lines = readFileSync(log, 'utf8').split('\n');
    assert.equal(lines.pop(), '');
    assert.equal(lines.shift(), 'header');
    assert.equal(lines.length, 200, `the file holds ${lines.length} of 200 appended lines`);
    assert.deepEqual([...lines].sort(), Array.from({ length: 200 }, (_, i) => `reading ${i}`).sort());
    assert.deepEqual(tempFilesIn(join(home, 'Documents')), []);
  });

  test('a write into a folder that takes no new names leaves the file whole and says why', async () => {
    const locked = join(home, 'Documents', 'locked');
    mkdirSync(locked);
    const project = join(locked, 'kiln-4.trnwl');
    writeFileSync(project, 'the old project, whole');
    const folder = refuseNewNames(locked);
    try {
      const r = await host.run(`
        const fs = window.__HOST__.fs;
        const reply = (p) => p.then(() => 'ok', String);
        return [await reply(fs.writeTextFile(args[0], 'new')), await reply(fs.writeFile(args[0], new Uint8Array([1, 2, 3]))),
                await reply(fs.writeTextFile(args[0], ' and more', { append: true }))];`, project);
      const refused = `failed to write bytes to file at path: ${project} with error: `
        + `cannot create a temporary file in the folder: ${folder.why}`;
      assert.deepEqual(r, { ok: true, value: [refused, refused, refused] });
      assert.equal(readFileSync(project, 'utf8'), 'the old project, whole');
      assert.deepEqual(readdirSync(locked), ['kiln-4.trnwl']);
    } finally {
      folder.undo();
    }
  });

  // Last: on a host that lets it through, the window is left without a page.
  test('keeps the top frame on its page when it is sent to about:blank', async () => {
    const where = async () => (await host.run('return [location.href, typeof window.__HOST__];')).value;
    const start = await where();
    assert.deepEqual(start, ['app://localhost/index.html', 'object']);
    const ways = [
      'location.href = "about:blank"',
      'location.replace("about:blank#top")',
      'const a = document.createElement("a"); a.href = "about:blank"; document.body.appendChild(a); a.click(); a.remove()',
      'location.href = "about:srcdoc"',
      'location.href = URL.createObjectURL(new Blob(["<p>elsewhere</p>"], { type: "text/html" }))',
      'location.href = "data:text/html,<p>elsewhere</p>"',
    ];
    for (const way of ways) {
      const sent = await host.run(`setTimeout(() => { ${way}; }, 0); return true;`);
      assert.ok(sent.ok, sent.error);
      await new Promise((ok) => setTimeout(ok, 700));
      assert.deepEqual(await where(), start, way);
    }
  });
});

describe('user folders that are too wide', () => {
  test('are dropped: an ancestor of home, a symlink to one, an ancestor of the app data folder', { timeout: 180000 }, async () => {
    const home = makeHome();
    let host;
    try {
      const above = dirname(home);
      symlinkSync(above, join(home, 'wide-link'));
      writeFileSync(
        join(home, '.config/user-dirs.dirs'),
        `XDG_DOCUMENTS_DIR="${above}"\nXDG_DESKTOP_DIR="$HOME/wide-link"\nXDG_DOWNLOAD_DIR="$HOME/.local"\n`,
      );
      host = await startHost(HOST, home);
      const probe = `tarnwell-wide-${process.pid}.txt`;
      for (const folder of [above, join(home, 'wide-link'), join(home, '.local')]) {
        const list = await host.run('return await window.__HOST__.fs.readDir(args[0]);', folder);
        assert.deepEqual(list, { ok: false, error: `forbidden path: ${folder}` });
        const file = join(folder, probe);
        const w = await host.run('return await window.__HOST__.fs.writeTextFile(args[0], "x");', file);
        assert.deepEqual(w, { ok: false, error: `forbidden path: ${file}` });
        assert.equal(existsSync(file), false);
      }
      const bashrc = join(home, '.bashrc');
      writeFileSync(bashrc, 'export SECRET=1\n');
      const read = await host.run('return await window.__HOST__.fs.readTextFile(args[0]);', bashrc);
      assert.deepEqual(read, { ok: false, error: `forbidden path: ${bashrc}` });
      assert.deepEqual((await closeAndTime(host)).status, { code: 0, signal: null });
    } finally {
      if (host) host.kill();
      removeHome(home);
    }
  });
});
