// End to end: the user's files in the folders the host writes to. The host
// cleans up after its own killed writes without taking a user's file for
// one, puts downloads only where the Downloads folder really is while a
// hostile process swaps it for a link, keeps every append that it reports
// done, whichever window or path it came through, and turns a write away
// after a short wait when another program holds its file or folder locked.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import {
  existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, watch,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeHome, removeHome, startHost } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;
const SWAP = process.env.TARNWELL_SWAP_HELPER;
const MiB = 1024 * 1024;
const TEMP_NAME = /^\.tarnwell-[0-9a-f]{16}$/;

const page = async (host, body, ...args) => {
  const r = await host.run(body, ...args);
  assert.ok(r.ok, r.error);
  return r.value;
};

// Every file of `dir` with its content.
function contents(dir) {
  const out = {};
  for (const name of readdirSync(dir).sort()) out[name] = readFileSync(join(dir, name), 'utf8');
  return out;
}

// Appends `count` lines, all sent at once, to `paths` in turn; gives the
// replies that were not success.
const APPEND_AT_ONCE = `
  const [paths, prefix, count] = args;
  const sent = [];
  for (let i = 0; i < count; i++) {
    sent.push(window.__HOST__.fs.writeTextFile(paths[i % paths.length], prefix + ' ' + i + '\\n', { append: true })
      .then(() => 'ok', String));
  }
  return (await Promise.all(sent)).filter((v) => v !== 'ok');`;

function linesOf(file) {
  const lines = readFileSync(file, 'utf8').split('\n');
  assert.equal(lines.pop(), '', 'the file does not end with a whole line');
  return lines;
}

const numbered = (prefix, count) => Array.from({ length: count }, (_, i) => `${prefix} ${i}`);

describe("the host's temporary files and the user's", () => {
  test('files that only look like temporary files survive writes beside them; a killed write\'s own one goes',
    { timeout: 180000 }, async () => {
      const home = makeHome();
      const docs = join(home, 'Documents');
      let first;
      let second;
      try {
        // The user's: both forms of the host's naming, and a hard link to a
        // document under such a name.
        writeFileSync(join(docs, '.tarnwell-0123456789abcdef'), 'mine: the naming of now');
        writeFileSync(join(docs, '.My Thesis.docx.tarnwell-0011223344556677'), 'mine: the naming of before');
        writeFileSync(join(docs, 'My Thesis.docx'), 'the thesis');
        linkSync(join(docs, 'My Thesis.docx'), join(docs, '.tarnwell-00000000deadbeef'));
        first = await startHost(HOST, home);
        const saved = join(docs, '.tarnwell-feedfacefeedface');
        assert.equal(await page(first, `
          await window.__HOST__.fs.writeTextFile(args[0], 'saved by the page');
          return await window.__HOST__.fs.readTextFile(args[0]);`, saved), 'saved by the page');
        await page(first, 'await window.__HOST__.fs.writeTextFile(args[0], "x"); return true;', join(docs, 'next.txt'));
        const users = {
          '.My Thesis.docx.tarnwell-0011223344556677': 'mine: the naming of before',
          '.tarnwell-00000000deadbeef': 'the thesis',
          '.tarnwell-0123456789abcdef': 'mine: the naming of now',
          '.tarnwell-feedfacefeedface': 'saved by the page',
          'My Thesis.docx': 'the thesis',
          'next.txt': 'x',
        };
        assert.deepEqual(contents(docs), users, 'a write in the folder took files that were not the host\'s');

        // A write killed half-way, once its temporary file is well under
        // way, leaves that file behind.
        let abandoned = null;
        const watcher = watch(docs, (event, name) => {
          if (abandoned || !name || !TEMP_NAME.test(name) || name in users) return;
          try {
            if (statSync(join(docs, name)).size < MiB) return;
          } catch {
            return;
          }
          abandoned = name;
          process.kill(first.pid, 'SIGKILL');
        });
        try {
          // The kill may come before the answer to this script does.
          const started = await first.run(`
            setTimeout(() => { window.__HOST__.fs.writeFile(args[0], new Uint8Array(args[1]).fill(7)).catch(String); }, 0);
            return true;`, join(docs, 'big.bin'), 256 * MiB).catch((e) => ({ ok: false, error: String(e) }));
          assert.ok(started.ok || abandoned, started.error);
          await first.exited;
        } finally {
          watcher.close();
          first.kill();
        }
        assert.ok(abandoned, 'the write finished before it could be killed');
        assert.ok(readdirSync(docs).includes(abandoned), 'the killed write left no temporary file');

        second = await startHost(HOST, home);
        const listed = await page(second, 'return (await window.__HOST__.fs.readDir(args[0])).map((e) => e.name);', docs);
        assert.deepEqual(listed, Object.keys(users).sort(), 'the listing shows the host\'s temporary file or hides a user\'s');
        await page(second, 'await window.__HOST__.fs.writeTextFile(args[0], "y"); return true;', join(docs, 'after.txt'));
        assert.deepEqual(contents(docs), { ...users, 'after.txt': 'y' }, 'the abandoned temporary file is still there');
      } finally {
        if (first) first.kill();
        if (second) second.kill();
        removeHome(home);
      }
    });
});

describe('a Downloads folder swapped for a link to elsewhere', () => {
  test('no download and no write of the page creates, changes or empties a file outside', { timeout: 240000 }, async (t) => {
    const SWAP_MS = 8000;
    const home = makeHome();
    const outside = mkdtempSync(join(tmpdir(), 'tarnwell-outside-'));
    let host;
    try {
      // Every name the downloads could take, already there outside.
      const before = {};
      for (let n = 0; n <= 300; n++) before[n === 0 ? 'race.txt' : `race (${n}).txt`] = `OUTSIDE ${n}`;
      before['written.txt'] = 'OUTSIDE written';
      for (const [name, text] of Object.entries(before)) writeFileSync(join(outside, name), text);
      symlinkSync(outside, join(home, 'Downloads-link'));
      host = await startHost(HOST, home);
      await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 120000 });
      const swapper = spawn(SWAP, [home, 'Downloads', 'Downloads-link', String(SWAP_MS)], { stdio: ['ignore', 'pipe', 'pipe'] });
      let swaps = '';
      swapper.stdout.on('data', (d) => (swaps += d));
      const swapped = new Promise((ok) => swapper.on('exit', (code) => ok(code)));
      const seen = await page(host, `
        const [downloads, ms] = args;
        const end = performance.now() + ms;
        const seen = { taken: [], refused: [], unanswered: 0, written: 0, writeRefused: 0 };
        const verdict = (url) => new Promise((ok) => {
          const timer = setTimeout(() => { window.removeEventListener('tarnwell-download', on); ok(null); }, 20000);
          const on = (e) => {
            if (e.detail.url !== url) return;
            clearTimeout(timer);
            window.removeEventListener('tarnwell-download', on);
            ok(e.detail);
          };
          window.addEventListener('tarnwell-download', on);
        });
        const downloader = async () => {
          for (let i = 0; i < 300 && performance.now() < end; i++) {
            const url = URL.createObjectURL(new Blob(['download ' + i], { type: 'text/plain' }));
            const heard = verdict(url);
            const a = document.createElement('a');
            a.href = url;
            a.download = 'race.txt';
            document.body.appendChild(a);
            a.click();
            a.remove();
            const v = await heard;
            URL.revokeObjectURL(url);
            if (!v) seen.unanswered++;
            else if (v.outcome === 'taken') seen.taken.push([v.name, 'download ' + i]);
            else seen.refused.push(v.reason);
          }
        };
        const writer = async () => {
          for (let i = 0; performance.now() < end; i++) {
            try { await window.__HOST__.fs.writeTextFile(downloads + '/written.txt', 'write ' + i); seen.written++; }
            catch { seen.writeRefused++; }
          }
        };
        await Promise.all([downloader(), writer()]);
        return seen;`, join(home, 'Downloads'), SWAP_MS);
      assert.equal(await swapped, 0, 'the swap helper failed');
      const reasons = [...new Set(seen.refused)];
      t.diagnostic(`${swaps.trim()} swaps; ${seen.taken.length} downloads taken, ${seen.refused.length} refused `
        + `(${reasons.join('; ')}), ${seen.unanswered} unanswered; ${seen.written} writes, ${seen.writeRefused} refused`);
      assert.ok(Number(swaps) > 1000, `only ${swaps} swaps`);
      assert.deepEqual(contents(outside), before, 'files outside Downloads were created, changed or emptied');
      assert.equal(seen.unanswered, 0, 'a download was never answered');
      assert.ok(seen.taken.length > 0 && seen.written > 0, 'the race left nothing to check');
      const downloads = contents(join(home, 'Downloads'));
      for (const [name, text] of seen.taken) assert.equal(downloads[name], text, `${name} is not its download`);
      assert.deepEqual(Object.keys(downloads).filter((n) => n !== 'written.txt').sort(),
        seen.taken.map(([name]) => name).sort(), 'Downloads holds files no verdict named');
      for (const reason of reasons) assert.ok(reason.length > 0);
    } finally {
      if (host) host.kill();
      removeHome(home);
      rmSync(outside, { recursive: true, force: true });
    }
  });
});

describe('appends to one file from two places at once', () => {
  test('two windows of the application on one home, 200 appends each: all 400 lines land', { timeout: 180000 }, async () => {
    const home = makeHome();
    const log = join(home, 'Documents', 'moisture-log.txt');
    writeFileSync(log, 'header\n');
    const hosts = [];
    try {
      hosts.push(await startHost(HOST, home));
      hosts.push(await startHost(HOST, home));
      const failed = await Promise.all(hosts.map((h, k) => page(h, APPEND_AT_ONCE, [log], `window ${k}`, 200)));
      assert.deepEqual(failed, [[], []]);
      const lines = linesOf(log);
      assert.equal(lines.shift(), 'header');
      assert.equal(lines.length, 400, `the file holds ${lines.length} of 400 appended lines`);
      assert.deepEqual(lines.sort(), [...numbered('window 0', 200), ...numbered('window 1', 200)].sort());
    } finally {
      for (const h of hosts) h.kill();
      removeHome(home);
    }
  });

  test('200 appends through a folder and a bind mount of it: all 200 lines land', { timeout: 120000 }, async (t) => {
    if (process.getuid() !== 0) return t.skip('a bind mount needs root');
    const home = makeHome();
    const real = join(home, 'Documents', 'kiln-logs');
    const mirror = join(home, 'Documents', 'kiln-logs-mirror');
    mkdirSync(real);
    mkdirSync(mirror);
    writeFileSync(join(real, 'log.txt'), '');
    let mounted = false;
    let host;
    try {
      execFileSync('mount', ['--bind', real, mirror]);
      mounted = true;
      host = await startHost(HOST, home);
      const failed = await page(host, APPEND_AT_ONCE, [join(real, 'log.txt'), join(mirror, 'log.txt')], 'reading', 200);
      assert.deepEqual(failed, []);
      const lines = linesOf(join(real, 'log.txt'));
      assert.equal(lines.length, 200, `the file holds ${lines.length} of 200 appended lines`);
      assert.deepEqual(lines.sort(), numbered('reading', 200).sort());
    } finally {
      if (host) host.kill();
      if (mounted) execFileSync('umount', [mirror]);
      removeHome(home);
    }
  });
});

// Holds the lock of `target` (a file or a folder) as another program would,
// until the returned process is killed; resolves once the lock is taken.
function holdLock(target) {
  const holder = spawn('flock', ['-x', target, '-c', 'echo locked; exec sleep 25'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((ok, fail) => {
    holder.on('error', fail);
    holder.on('exit', (code) => fail(new Error(`flock ended with ${code} before it held the lock`)));
    holder.stdout.on('data', (d) => { if (String(d).includes('locked')) ok(holder); });
  });
}

// Sends every call of `calls` ([label, path, kind] with kind "write", "read"
// or "list") at once; gives the labels in the order the calls settled and
// how each one ended.
const ALL_AT_ONCE = `
  const fs = window.__HOST__.fs;
  const order = [];
  const outcome = {};
  const start = performance.now();
  await Promise.all(args[0].map(async ([label, path, kind]) => {
    const send = kind === 'write' ? () => fs.writeTextFile(path, label)
      : kind === 'read' ? () => fs.readTextFile(path) : () => fs.readDir(path);
    try {
      await send();
      outcome[label] = 'ok';
    } catch (e) {
      outcome[label] = String(e);
    }
    order.push(label);
    outcome[label + ' ms'] = Math.round(performance.now() - start);
  }));
  return { order, outcome };`;

describe('a file or folder that another program holds locked', () => {
  test('writes to it are refused after a short wait, while other calls answer at once', { timeout: 180000 }, async (t) => {
    const home = makeHome();
    const docs = join(home, 'Documents');
    const held = join(docs, 'held.csv');
    writeFileSync(held, 'as it was');
    writeFileSync(join(docs, 'free.csv'), 'layer,row\n');
    const holders = [];
    let host;
    try {
      host = await startHost(HOST, home);
      await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 120000 });

      // Four writes to a locked file: more than the host has workers.
      holders.push(await holdLock(held));
      const writes = ['held 1', 'held 2', 'held 3', 'held 4'];
      const others = ['read', 'list', 'other write'];
      const file = await page(host, ALL_AT_ONCE, [
        ...writes.map((label) => [label, held, 'write']),
        ['read', join(docs, 'free.csv'), 'read'],
        ['list', docs, 'list'],
        ['other write', join(docs, 'other.csv'), 'write'],
      ]);
      const stillHeld = holders[0].exitCode === null;
      t.diagnostic(`a locked file: ${JSON.stringify(file.outcome)}`);
      for (const label of others) assert.equal(file.outcome[label], 'ok', label);
      for (const label of writes) assert.match(file.outcome[label], /held\.csv .*the file is in use by another program/, label);
      assert.ok(stillHeld, 'the writes were answered only once the lock went');
      assert.deepEqual(file.order.slice(0, others.length).sort(), [...others].sort(),
        `a call waited behind the locked writes: ${file.order.join(', ')}`);
      assert.equal(readFileSync(held, 'utf8'), 'as it was');
      holders.shift().kill();

      // A locked folder: no new file there, but an existing one is written.
      holders.push(await holdLock(docs));
      const folder = await page(host, ALL_AT_ONCE, [
        ['new file', join(docs, 'new.csv'), 'write'],
        ['existing file', join(docs, 'free.csv'), 'write'],
        ['list', docs, 'list'],
      ]);
      const folderHeld = holders[0].exitCode === null;
      t.diagnostic(`a locked folder: ${JSON.stringify(folder.outcome)}`);
      assert.match(folder.outcome['new file'], /new\.csv .*the folder is in use by another program/);
      assert.equal(folder.outcome['existing file'], 'ok');
      assert.equal(folder.outcome.list, 'ok');
      assert.ok(folderHeld, 'the new file was answered only once the lock went');
      assert.ok(!existsSync(join(docs, 'new.csv')));
    } finally {
      for (const h of holders) h.kill();
      if (host) host.kill();
      removeHome(home);
    }
  });
});
