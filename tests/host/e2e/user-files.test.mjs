// End to end: the user's files in the folders the host writes to. The host
// cleans up after its own killed writes without taking a user's file for
// one, puts downloads only where the Downloads folder really is while a
// hostile process swaps it for a link, keeps every append that it reports
// done, whichever window or path it came through, lets no write of one file
// hold up a write of another, and turns a write away a bounded time after
// its call when another program holds its file locked.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import {
  existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, symlinkSync,
  watch, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { makeHome, removeHome, startHost } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;
const SWAP = process.env.TARNWELL_SWAP_HELPER;
const LOCK = process.env.TARNWELL_LOCK_HELPER;
const MiB = 1024 * 1024;
const TEMP_NAME = /^\.tarnwell-[0-9a-f]{16}$/;

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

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

// Which of `paths` carry the host's mark for its own temporary files.
function markedOf(paths) {
  if (paths.length === 0) return [];
  const lines = execFileSync(LOCK, ['marked', ...paths], { encoding: 'utf8' }).trim().split('\n');
  return lines.filter((l) => l.startsWith('marked ')).map((l) => l.slice('marked '.length));
}

// The first file under `dir` that the process `pid` holds open, as the
// system names it: an unnamed one shows as "<dir>/#<inode> (deleted)".
// With `atLeast`, only one that holds that many bytes already.
function openUnder(pid, dir, atLeast = 0) {
  let fds;
  try {
    fds = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return null;
  }
  for (const fd of fds) {
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      if (target.startsWith(dir + '/') && (!atLeast || statSync(`/proc/${pid}/fd/${fd}`).size >= atLeast)) return target;
    } catch {
      // closed meanwhile
    }
  }
  return null;
}

// Runs the lock helper in `mode` on `target` as another program would;
// resolves once it holds its lock. Killing it (SIGTERM) ends it; in "renew"
// mode it then prints how often it renewed, into `output()`.
function lockHelper(mode, target) {
  const helper = spawn(LOCK, [mode, target], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  helper.output = () => out;
  helper.ended = new Promise((ok) => helper.on('exit', (code) => ok(code)));
  return new Promise((ok, fail) => {
    helper.on('error', fail);
    helper.on('exit', (code) => fail(new Error(`the lock helper ended with ${code} before it held the lock`)));
    helper.stdout.on('data', (d) => {
      out += d;
      if (out.includes('locked')) ok(helper);
    });
  });
}

// A process's name, parent and start time, or null once it is gone (or
// only a zombie, which holds no files).
function procStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(') ') + 2).split(' ');
    const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(') '));
    return fields[0] === 'Z' ? null : { name, ppid: Number(fields[1]), started: fields[19] };
  } catch {
    return null;
  }
}

// Every process below `pid` now, each with its start time so that a number
// given again later is not taken for it.
function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const st = procStat(entry);
    if (!st) continue;
    if (!children.has(st.ppid)) children.set(st.ppid, []);
    children.get(st.ppid).push({ pid: Number(entry), name: st.name, started: st.started });
  }
  const out = [];
  const walk = (p) => {
    for (const c of children.get(p) || []) {
      out.push(c);
      walk(c.pid);
    }
  };
  walk(pid);
  return out;
}

// Starts a host on `home`. Another run starting at the same time can take
// the inspector port picked for it, which only a second try gets past.
async function start(home, options) {
  for (let attempt = 1; ; attempt++) {
    try {
      const host = await startHost(HOST, home, options);
      host.family = descendants(host.pid);
      return host;
    } catch (e) {
      if (attempt === 3 || !String(e).includes('Address already in use')) throw e;
    }
  }
}

// Ends a host and the WebKit processes it started, and waits until they are
// gone: left to notice on their own, those go on writing into the home for
// a while, and a loaded machine makes that a long while.
async function stop(host) {
  host.kill();
  const family = [...host.family, ...descendants(host.pid)].filter((p) => p.name.startsWith('WebKit'));
  const ours = (p) => procStat(p.pid)?.started === p.started;
  for (const p of family) if (ours(p)) process.kill(p.pid, 'SIGKILL');
  const end = Date.now() + 60000;
  while (Date.now() < end && (procStat(host.pid) || family.some(ours))) await sleep(50);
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
  test('a start clears only the host\'s own abandoned temporary files; look-alikes survive it and writes beside them',
    { timeout: 180000 }, async () => {
      const home = makeHome();
      const docs = join(home, 'Documents');
      const helpers = [];
      let host;
      try {
        // Every condition a file must meet to be taken for one the host
        // abandoned, each missing once. The mark goes on the very file, so a
        // hard link carries it to the user's other name too.
        const users = {
          '.tarnwell-0123456789abcdef': 'mine: the naming of now, unmarked',
          '.My Thesis.docx.tarnwell-0011223344556677': 'mine: the naming of before, marked',
          'My Thesis.docx': 'the thesis',
          '.tarnwell-00000000deadbeef': 'the thesis',
          '.tarnwell-5eed5eed5eed5eed': 'another window\'s write, marked and held',
        };
        for (const [name, text] of Object.entries(users)) {
          if (name !== '.tarnwell-00000000deadbeef') writeFileSync(join(docs, name), text);
        }
        linkSync(join(docs, 'My Thesis.docx'), join(docs, '.tarnwell-00000000deadbeef'));
        writeFileSync(join(docs, '.tarnwell-0badc0de0badc0de'), 'a killed write\'s, marked and held by no one');
        execFileSync(LOCK, ['mark', ...['.My Thesis.docx.tarnwell-0011223344556677', '.tarnwell-00000000deadbeef',
          '.tarnwell-5eed5eed5eed5eed', '.tarnwell-0badc0de0badc0de'].map((n) => join(docs, n))]);
        helpers.push(await lockHelper('hold', join(docs, '.tarnwell-5eed5eed5eed5eed')));

        host = await start(home);
        assert.deepEqual(contents(docs), users, 'the start left the abandoned file or took one that is not abandoned');

        const saved = join(docs, '.tarnwell-feedfacefeedface');
        assert.equal(await page(host, `
          await window.__HOST__.fs.writeTextFile(args[0], 'saved by the page');
          return await window.__HOST__.fs.readTextFile(args[0]);`, saved), 'saved by the page');
        await page(host, 'await window.__HOST__.fs.writeTextFile(args[0], "x"); return true;', join(docs, 'next.txt'));
        const after = { ...users, '.tarnwell-feedfacefeedface': 'saved by the page', 'next.txt': 'x' };
        assert.deepEqual(contents(docs), after, 'a write in the folder took files that were not the host\'s');
        assert.deepEqual(markedOf([saved, join(docs, 'next.txt')]), [], 'a written file kept the mark');
        // The listing leaves out only what looks every bit the host's own.
        const listed = await page(host, 'return (await window.__HOST__.fs.readDir(args[0])).map((e) => e.name);', docs);
        assert.deepEqual(listed, Object.keys(after).filter((n) => n !== '.tarnwell-5eed5eed5eed5eed').sort());

        // Once the other window lets its file go, that file is abandoned. A
        // write never lists its folder, so it stays until the next start,
        // which clears it.
        const other = helpers.shift();
        other.kill('SIGKILL');
        await other.ended;
        await page(host, 'await window.__HOST__.fs.writeTextFile(args[0], "y"); return true;', join(docs, 'after.txt'));
        assert.deepEqual(contents(docs), { ...after, 'after.txt': 'y' }, 'a write swept its folder');
        await stop(host);
        host = await start(home);
        delete after['.tarnwell-5eed5eed5eed5eed'];
        assert.deepEqual(contents(docs), { ...after, 'after.txt': 'y' }, 'the released temporary file is still there');
      } finally {
        for (const h of helpers) h.kill('SIGKILL');
        if (host) await stop(host);
        removeHome(home);
      }
    });

  test('writes killed the moment their file is made, 20 of 20: nothing is left that is not the user\'s or marked, '
    + 'and the next start leaves only the user\'s', { timeout: 600000 }, async (t) => {
    const TRIES = 20;
    const home = makeHome();
    const docs = join(home, 'Documents');
    // The host's own temporary folder, so that whatever it puts there shows.
    const tmp = join(home, 'tmp');
    mkdirSync(tmp);
    const users = { 'kiln-report.pdf': 'firing,peak\n12,cone 6\n', 'My Thesis.docx': 'the thesis' };
    for (const [name, text] of Object.entries(users)) writeFileSync(join(docs, name), text);
    const signs = { 'an unnamed file open': 0, 'a file open under a name': 0, 'a new name': 0 };
    let leftovers = 0;
    let landed = 0;
    let host;
    try {
      for (let i = 0; i <= TRIES; i++) {
        host = await start(home, { fresh: true, env: { TMPDIR: tmp } });
        assert.deepEqual(contents(docs), users,
          `after ${i ? `the start that followed kill ${i}` : 'the first start'}, Documents holds more than the user's files`);
        if (i === TRIES) break;

        // Half the writes make a new file, half replace the user's.
        const target = join(docs, i % 2 ? 'kiln-report.pdf' : `firing-${i}.bin`);
        let sign = null;
        const killAt = (what) => {
          if (sign) return;
          sign = what;
          process.kill(host.pid, 'SIGKILL');
        };
        const watcher = watch(docs, (event, name) => {
          if (name && !(name in users)) killAt(`the new name ${name}`);
        });
        // The kill may come before the answer to this script does.
        const started = host.run(`
          setTimeout(() => { window.__HOST__.fs.writeFile(args[0], new Uint8Array(args[1]).fill(7)).catch(String); }, 0);
          return true;`, target, 128 * MiB).catch((e) => ({ ok: false, error: String(e) }));
        try {
          const end = Date.now() + 60000;
          while (!sign && Date.now() < end) {
            const open = openUnder(host.pid, docs);
            if (open) killAt(open.replace(docs, '<Documents>'));
            else await new Promise((ok) => setImmediate(ok));
          }
        } finally {
          watcher.close();
        }
        if (!sign) {
          await stop(host);
          assert.fail(`write ${i + 1} never made its file: ${JSON.stringify(await started)}`);
        }
        await stop(host);
        await started;
        if (sign.startsWith('the new name')) signs['a new name']++;
        else if (sign.endsWith(' (deleted)')) signs['an unnamed file open']++;
        else signs['a file open under a name']++;

        // On a busy machine the kill can land only after the write is done:
        // its file is then whole under its own name, and goes before the
        // next round.
        const name = basename(target);
        const bytes = existsSync(target) ? readFileSync(target) : null;
        if (bytes && !(name in users && bytes.equals(Buffer.from(users[name])))) {
          assert.ok(bytes.length === 128 * MiB && bytes.every((b) => b === 7),
            `kill ${i + 1} (at ${sign}) left ${name} with ${bytes.length} bytes, neither as it was nor the whole write`);
          if (name in users) writeFileSync(target, users[name]);
          else rmSync(target);
          landed++;
        }
        const left = readdirSync(docs).filter((n) => !(n in users));
        for (const name of left) assert.match(name, TEMP_NAME, `kill ${i + 1} (at ${sign}) left ${name}`);
        assert.equal(markedOf(left.map((n) => join(docs, n))).length, left.length,
          `kill ${i + 1} (at ${sign}) left an unmarked temporary file: ${left.join(', ')}`);
        leftovers += left.length;
        for (const [name, text] of Object.entries(users)) {
          assert.equal(readFileSync(join(docs, name), 'utf8'), text, `kill ${i + 1} (at ${sign}) changed ${name}`);
        }
        assert.deepEqual(readdirSync(tmp), [], `kill ${i + 1} left files in the temporary folder`);
      }
      t.diagnostic(`${TRIES} kills at the first sign of the write's file: ${JSON.stringify(signs)}; `
        + `${leftovers} marked temporary files left, cleared by the next start; ${landed} new files whole before the kill landed`);
    } finally {
      if (host) await stop(host);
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
      host = await start(home);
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
      if (host) await stop(host);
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
      hosts.push(await start(home));
      hosts.push(await start(home));
      const failed = await Promise.all(hosts.map((h, k) => page(h, APPEND_AT_ONCE, [log], `window ${k}`, 200)));
      assert.deepEqual(failed, [[], []]);
      const lines = linesOf(log);
      assert.equal(lines.shift(), 'header');
      assert.equal(lines.length, 400, `the file holds ${lines.length} of 400 appended lines`);
      assert.deepEqual(lines.sort(), [...numbered('window 0', 200), ...numbered('window 1', 200)].sort());
    } finally {
      for (const h of hosts) await stop(h);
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
      host = await start(home);
      const failed = await page(host, APPEND_AT_ONCE, [join(real, 'log.txt'), join(mirror, 'log.txt')], 'reading', 200);
      assert.deepEqual(failed, []);
      const lines = linesOf(join(real, 'log.txt'));
      assert.equal(lines.length, 200, `the file holds ${lines.length} of 200 appended lines`);
      assert.deepEqual(lines.sort(), numbered('reading', 200).sort());
    } finally {
      if (host) await stop(host);
      if (mounted) execFileSync('umount', [mirror]);
      removeHome(home);
    }
  });
});

// Writes small new files in `folder` one after another, each awaited, until
// `until()` says to stop; gives each write's outcome, when it was sent and
// answered (Date.now(), the clock the test itself reads) and how long it took.
const STREAM_OF_WRITES = `
  const stream = async (folder, prefix, until) => {
    const fs = window.__HOST__.fs;
    const seen = [];
    const end = performance.now() + 150000;
    for (let k = 0; !(await until()) && performance.now() < end; k++) {
      const sent = Date.now();
      const start = performance.now();
      const outcome = await fs.writeTextFile(folder + '/' + prefix + '-' + k + '.txt', prefix + ' ' + k).then(() => 'ok', String);
      seen.push({ k, outcome, sent, answered: Date.now(), ms: Math.round(performance.now() - start) });
    }
    return seen;
  };`;

describe('writes of different files', () => {
  test('a long write of a new file holds up no write of another new file in its folder, from its window or another',
    { timeout: 300000 }, async (t) => {
      const LONG = 1024 * MiB;
      const home = makeHome();
      const docs = join(home, 'Documents');
      const report = join(docs, 'report.pdf');
      const hosts = [];
      let watcher;
      try {
        hosts.push(await start(home));
        hosts.push(await start(home));
        const [a, b] = hosts;
        for (const h of hosts) await h.request('POST', `/session/${h.sessionId}/timeouts`, { script: 200000 });
        // Both windows write small files of their own all along: the other
        // one from before the long write starts until that write's file has
        // its name, this one until the long write is answered. This
        // window's stream starts the long write as it begins.
        let named = null;
        watcher = watch(docs, (event, name) => {
          if (name === 'report.pdf' && named === null) named = Date.now();
        });
        const other = b.run(`${STREAM_OF_WRITES}
          const [folder] = args;
          return await stream(folder, 'export', async () =>
            (await window.__HOST__.fs.readDir(folder)).some((e) => e.name === 'report.pdf'));`, docs);
        const going = Date.now() + 60000;
        while (!existsSync(join(docs, 'export-0.txt')) && Date.now() < going) await sleep(5);
        assert.ok(existsSync(join(docs, 'export-0.txt')), 'the other window wrote nothing');
        const own = a.run(`${STREAM_OF_WRITES}
          const [folder, target, size] = args;
          const state = window.longWrite = { answered: null, outcome: null };
          let begun = false;
          return await stream(folder, 'note', async () => {
            if (!begun) {
              begun = true;
              window.__HOST__.fs.writeFile(target, new Uint8Array(size).fill(7)).then(() => 'ok', String)
                .then((outcome) => Object.assign(state, { answered: Date.now(), outcome }));
            }
            return state.answered !== null;
          });`, docs, report, LONG);
        // The long write's file is made once its body has come, and named
        // once it is whole; between the two the host writes it to disk. It
        // is the one file of this window under the folder that grows big.
        let made = null;
        let looking = true;
        const looked = (async () => {
          while (looking && made === null) {
            if (openUnder(a.pid, docs, MiB)) made = Date.now();
            else await sleep(2);
          }
        })();
        const [fromA, fromB] = await Promise.all([own, other]);
        looking = false;
        await looked;
        assert.ok(fromA.ok, fromA.error);
        assert.ok(fromB.ok, fromB.error);
        assert.ok(made !== null, 'the long write never made its file');
        const long = await page(a, 'return window.longWrite;');
        assert.equal(long.outcome, 'ok');
        assert.ok(named !== null && made < named, `the long write's file was made at ${made}, named at ${named}`);
        const streams = { 'its own window': fromA.value, 'another window': fromB.value };
        t.diagnostic(`on disk for ${named - made} ms; ` + Object.entries(streams).map(([from, seen]) => `${from}: `
          + `${seen.filter((s) => s.answered > made && s.answered < named).length} of ${seen.length} writes answered meanwhile, `
          + `the first after ${seen.length && seen[0].ms} ms, the longest ${Math.max(...seen.map((s) => s.ms))} ms`).join('; '));
        for (const [from, seen] of Object.entries(streams)) {
          for (const s of seen) assert.equal(s.outcome, 'ok', `${from}: ${JSON.stringify(s)}`);
          // Writes are answered after the long write has its file and before
          // that file even has its name: none waits for the whole long write.
          // (While the long file is synced, the file system makes every other
          // sync in the folder wait too, so not each one need be; at least
          // one is.)
          const meanwhile = seen.filter((s) => s.answered > made && s.answered < named);
          assert.ok(meanwhile.length > 0, `no write from ${from} was answered while the long write was under way: `
            + JSON.stringify(seen.filter((s) => s.answered > made).slice(0, 3).map((s) => ({ sent: s.sent - made, answered: s.answered - named }))));
        }
        for (const [prefix, seen] of [['note', fromA.value], ['export', fromB.value]]) {
          for (const { k } of seen) assert.equal(readFileSync(join(docs, `${prefix}-${k}.txt`), 'utf8'), `${prefix} ${k}`);
        }
        assert.ok(readFileSync(report).equals(Buffer.alloc(LONG, 7)), 'the long write\'s file is not its body');
      } finally {
        if (watcher) watcher.close();
        for (const h of hosts) await stop(h);
        removeHome(home);
      }
    });
});

// Sends every call of `calls` ([label, path, kind] with kind "write", "read"
// or "list") at once, in their order, and waits for each up to `limitMs`;
// gives for each label how it ended ("ok", the refusal, or "unanswered"),
// when it was sent and when answered (ms on one clock) and how long it took.
const CALLS_AT_ONCE = `
  const fs = window.__HOST__.fs;
  const [calls, limitMs] = args;
  const seen = {};
  await Promise.all(calls.map(async ([label, path, kind]) => {
    const sent = performance.now();
    const reply = kind === 'write' ? fs.writeTextFile(path, label) : kind === 'read' ? fs.readTextFile(path) : fs.readDir(path);
    const outcome = await Promise.race([
      reply.then(() => 'ok', String),
      new Promise((ok) => setTimeout(() => ok('unanswered'), limitMs)),
    ]);
    const answered = performance.now();
    seen[label] = { outcome, sent: Math.round(sent), answered: Math.round(answered), ms: Math.round(answered - sent) };
  }));
  return seen;`;

describe('a file or folder that another program holds locked', () => {
  test('a lock on the folder itself: a new file and an existing one there are written at once', { timeout: 120000 },
    async (t) => {
      const home = makeHome();
      const docs = join(home, 'Documents');
      writeFileSync(join(docs, 'free.csv'), 'layer,row\n');
      let holder;
      let host;
      try {
        host = await start(home);
        holder = await lockHelper('hold', docs);
        const seen = await page(host, CALLS_AT_ONCE, [
          ['new file', join(docs, 'new.csv'), 'write'],
          ['existing file', join(docs, 'free.csv'), 'write'],
          ['list', docs, 'list'],
        ], 30000);
        t.diagnostic(JSON.stringify(seen));
        for (const [label, s] of Object.entries(seen)) {
          assert.equal(s.outcome, 'ok', label);
          assert.ok(s.ms < 2000, `${label} took ${s.ms} ms`);
        }
        assert.equal(holder.exitCode, null, 'the lock went before the calls were answered');
        assert.deepEqual(contents(docs), { 'free.csv': 'existing file', 'new.csv': 'new file' });
      } finally {
        if (holder) holder.kill('SIGKILL');
        if (host) await stop(host);
        removeHome(home);
      }
    });

  test('40 writes queued on a held file are each refused about 3 s after their call; other calls answer before',
    { timeout: 300000 }, async (t) => {
      const WRITES = 40;
      const home = makeHome();
      const docs = join(home, 'Documents');
      const held = join(docs, 'held.csv');
      writeFileSync(held, 'as it was');
      writeFileSync(join(docs, 'free.csv'), 'layer,row\n');
      let holder;
      let host;
      try {
        host = await start(home);
        await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 240000 });
        holder = await lockHelper('hold', held);
        const writes = Array.from({ length: WRITES }, (_, i) => `held ${i + 1}`);
        const others = ['read', 'list', 'other write'];
        // Far more writes than the host has threads, and the other calls
        // sent after all of them.
        const seen = await page(host, CALLS_AT_ONCE, [
          ...writes.map((label) => [label, held, 'write']),
          ['read', join(docs, 'free.csv'), 'read'],
          ['list', docs, 'list'],
          ['other write', join(docs, 'other.csv'), 'write'],
        ], 180000);
        const stillHeld = holder.exitCode === null;
        const ms = writes.map((label) => seen[label].ms);
        const firstRefusal = Math.min(...writes.map((label) => seen[label].answered));
        t.diagnostic(`writes answered after ${Math.min(...ms)}..${Math.max(...ms)} ms of their calls; `
          + others.map((label) => `${label}: ${seen[label].outcome} after ${seen[label].ms} ms`).join(', '));
        for (const label of writes) {
          const s = seen[label];
          assert.match(s.outcome, /held\.csv .*the file is in use by another program/, `${label}: ${JSON.stringify(s)}`);
          assert.ok(s.ms >= 2900 && s.ms <= 6000, `${label} was refused ${s.ms} ms after its call`);
        }
        for (const label of others) {
          assert.equal(seen[label].outcome, 'ok', label);
          assert.ok(seen[label].answered < firstRefusal, `${label} waited behind the writes to the held file: `
            + `answered at ${seen[label].answered} ms, the first refusal at ${firstRefusal} ms`);
        }
        assert.ok(stillHeld, 'the writes were answered only once the lock went');
        assert.equal(readFileSync(held, 'utf8'), 'as it was');
        assert.equal(readFileSync(join(docs, 'other.csv'), 'utf8'), 'other write');
      } finally {
        if (holder) holder.kill('SIGKILL');
        if (host) await stop(host);
        removeHome(home);
      }
    });

  test('a lock renewed on a fresh file every 10 ms: the write is answered within 10 s of its call', { timeout: 120000 },
    async (t) => {
      const home = makeHome();
      const docs = join(home, 'Documents');
      const logbook = join(docs, 'logbook.csv');
      writeFileSync(logbook, 'the user\'s');
      let renewer;
      let host;
      try {
        host = await start(home);
        await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 60000 });
        renewer = await lockHelper('renew', logbook);
        const seen = await page(host, CALLS_AT_ONCE, [['write', logbook, 'write']], 40000);
        renewer.kill('SIGTERM');
        assert.equal(await renewer.ended, 0, 'the renewing program failed');
        const renewals = Number(renewer.output().replace('locked', '').trim());
        const { outcome, ms } = seen.write;
        t.diagnostic(`${outcome} after ${ms} ms; ${renewals} renewals`);
        assert.notEqual(outcome, 'unanswered', 'the write was never answered');
        assert.ok(ms < 10000, `the write was answered ${ms} ms after its call`);
        if (outcome !== 'ok') {
          assert.match(outcome, /logbook\.csv .*the file is in use by another program/);
          // The lock never stayed on one file long enough to end the wait.
          assert.ok(ms >= 9000, `the write was refused after only ${ms} ms`);
        }
        assert.ok(renewals > 100, `the lock was renewed only ${renewals} times`);
        assert.deepEqual(readdirSync(docs), ['logbook.csv'], 'the write left files behind');
      } finally {
        if (renewer) renewer.kill('SIGKILL');
        if (host) await stop(host);
        removeHome(home);
      }
    });
});
