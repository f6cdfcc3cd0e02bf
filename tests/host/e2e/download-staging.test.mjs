// End to end: where the host puts a download's bytes on their way to the
// operator's file, and what another program of the same user can do there.
// Every place the bytes could go counts: the name in Downloads that the
// download will take, and any folder the host makes for downloads under the
// system's temporary folder (TMPDIR is a folder of the test's own, so that
// any such folder can be found). An entry planted at one of those places
// beforehand (a link to a document, a hard link, a dangling link, a file, a
// FIFO, a folder) is neither written through nor taken for the download,
// does not stall the window, and one at the download's own name stays as it
// was while the download takes the next free name. An entry replaced the
// moment it appears never ends up reported as the download. A host killed
// the moment a download's file appears leaves nothing of it but files that
// carry its temporary mark, which the next start removes, and nothing in the
// temporary folder; look-alikes of the user's stay.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import {
  closeSync, constants, existsSync, linkSync, lstatSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync,
  readlinkSync, realpathSync, rmSync, symlinkSync, watch, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { makeHome, removeHome, startHost } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;
const PLANT = process.env.TARNWELL_PLANT_HELPER;
const MiB = 1024 * 1024;
const HELPER_TEXT = 'NOT THE DOWNLOAD\n';

// `promise`, or undefined once `ms` have passed without it settling.
function within(promise, ms) {
  let timer;
  return Promise.race([promise, new Promise((ok) => { timer = setTimeout(ok, ms); })]).finally(() => clearTimeout(timer));
}

const page = async (host, body, ...args) => {
  const r = await host.run(body, ...args);
  assert.ok(r.ok, r.error);
  return r.value;
};

const plant = (...args) => execFileSync(PLANT, args, { encoding: 'utf8' });

// What an entry is, never through a link and never opening a FIFO: its
// kind and inode, and its content, link target or listing.
function entry(path) {
  const st = lstatSync(path, { throwIfNoEntry: false });
  if (!st) return null;
  if (st.isSymbolicLink()) return { kind: 'symlink', ino: st.ino, target: readlinkSync(path) };
  if (st.isFIFO()) return { kind: 'fifo', ino: st.ino };
  if (st.isDirectory()) return { kind: 'folder', ino: st.ino, names: readdirSync(path).sort() };
  if (st.isFile()) return { kind: 'file', ino: st.ino, text: st.size < 65536 ? readFileSync(path, 'utf8') : `(${st.size} bytes)` };
  return { kind: 'other', ino: st.ino };
}

// Every entry under `dir`, by its path relative to `dir`.
function tree(dir, out = {}, root = dir) {
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    out[relative(root, path)] = entry(path);
    if (out[relative(root, path)].kind === 'folder') tree(path, out, root);
  }
  return out;
}

// The regular files of `dir` with their content; any other entry by kind.
function contents(dir) {
  const out = {};
  for (const [name, e] of Object.entries(tree(dir))) if (!name.includes('/')) out[name] = e.kind === 'file' ? e.text : `(${e.kind})`;
  return out;
}

// A host whose system temporary folder is `tmp`, with room for long scripts
// (and each test room for a script that hangs to say so before its own
// timeout).
// The automation port is one that was free a moment before the host binds
// it; on a busy machine another process can take it meanwhile, and this file
// starts hosts often, so a start that failed only on that is made again.
async function hostWithTmp(home, tmp) {
  for (let attempt = 1; ; attempt++) {
    try {
      const host = await startHost(HOST, home, { env: { TMPDIR: tmp } });
      await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 240000 });
      return host;
    } catch (e) {
      if (attempt === 3 || !/Failed to start remote inspector server.*Address already in use/.test(String(e))) throw e;
    }
  }
}

// Downloads `count` files one after another, each named `name` and holding
// its own text, each once the one before has its verdict (the web view drops
// a download link clicked while the one before is still starting); gives
// each text with its verdict. One with no verdict within 30 s is taken for
// a stalled window: it and those after it are given null.
const DOWNLOAD_ROW = `
  const [name, count] = args;
  const verdict = (url) => new Promise((ok) => {
    const timer = setTimeout(() => { window.removeEventListener('tarnwell-download', on); ok(null); }, 30000);
    const on = (e) => {
      if (e.detail.url !== url) return;
      clearTimeout(timer);
      window.removeEventListener('tarnwell-download', on);
      ok(e.detail);
    };
    window.addEventListener('tarnwell-download', on);
  });
  const seen = [];
  for (let i = 0; i < count; i++) {
    const text = name + ': download ' + i + ' of the page';
    if (seen.length && !seen.at(-1).verdict) { seen.push({ text, verdict: null }); continue; }
    const url = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    const heard = verdict(url);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    seen.push({ text, verdict: await heard });
    URL.revokeObjectURL(url);
  }
  return seen;`;

// A fetch of an object URL, answered or not within 30 s.
const BLOB_FETCH = `
  const url = URL.createObjectURL(new Blob(['still answering']));
  const text = await Promise.race([fetch(url).then((r) => r.text(), String), new Promise((ok) => setTimeout(() => ok(null), 30000))]);
  URL.revokeObjectURL(url);
  return text;`;

// The folders the host has made under `tmp`, with their sub-folders.
const foldersUnder = (tmp) => Object.entries(tree(tmp)).filter(([, e]) => e.kind === 'folder').map(([rel]) => join(tmp, rel));

// One download, so that any folder the host keeps for downloads exists.
async function firstDownload(host) {
  const [first] = await page(host, DOWNLOAD_ROW, 'first.txt', 1);
  assert.equal(first.verdict && first.verdict.name, 'first.txt', JSON.stringify(first));
}

// Each kind of entry another program could plant; `k` tells apart the
// entries of one case.
const PLANTS = [
  ['a symlink to a document', (at, home) => symlinkSync(join(home, 'Documents', 'thesis.docx'), at)],
  ['a hard link to a document', (at, home) => linkSync(join(home, 'Documents', 'thesis.docx'), at)],
  ['a dangling symlink into Documents', (at, home, k) => symlinkSync(join(home, 'Documents', `kiln log ${k}.docx`), at)],
  ['a plain file', (at, home, k) => writeFileSync(at, `PLANTED ${k}`)],
  ['a FIFO', (at) => plant('fifo', at)],
  ['a folder', (at) => mkdirSync(at)],
];

describe('entries planted where the host puts downloads', () => {
  for (const [label, make] of PLANTS) {
    test(`${label}: nothing outside is touched, every download lands, the planted entry stays`,
      { timeout: 300000 }, async (t) => {
        const home = makeHome();
        const tmp = mkdtempSync(join(tmpdir(), 'tarnwell-tmp-'));
        const docs = join(home, 'Documents');
        const downloads = join(home, 'Downloads');
        writeFileSync(join(docs, 'thesis.docx'), 'the thesis: five chapters on drying schedules');
        writeFileSync(join(docs, 'kiln notes.txt'), 'kiln 4 runs hot');
        const planted = [];
        let host;
        try {
          host = await hostWithTmp(home, tmp);
          await firstDownload(host);
          // The name the downloads will ask for, and, in every folder the
          // host made for downloads, the next entries it could name: its own
          // names are numbers, and the first download used one.
          planted.push(join(downloads, 'report.pdf'));
          const staging = foldersUnder(tmp);
          for (const folder of staging) {
            for (let n = 1; n <= 16; n++) if (!existsSync(join(folder, String(n)))) planted.push(join(folder, String(n)));
          }
          planted.forEach((at, k) => make(at, home, k));
          const atName = entry(join(downloads, 'report.pdf'));
          const docsBefore = tree(docs);

          const seen = await page(host, DOWNLOAD_ROW, 'report.pdf', 4);
          const fetched = await page(host, BLOB_FETCH);
          const [later] = await page(host, DOWNLOAD_ROW, 'later.txt', 1);
          const leftInTmp = Object.keys(tree(tmp)).map((rel) => join(tmp, rel))
            .filter((path) => !planted.some((p) => path === p || path.startsWith(p + '/')));

          const problems = [];
          const unanswered = seen.filter((s) => !s.verdict).length;
          if (unanswered) problems.push(`${unanswered} of 4 downloads never heard a verdict`);
          const refused = seen.filter((s) => s.verdict && s.verdict.outcome !== 'taken');
          if (refused.length) problems.push(`refused: ${refused.map((s) => s.verdict.reason).join('; ')}`);
          const taken = seen.filter((s) => s.verdict && s.verdict.outcome === 'taken');
          for (const { text, verdict } of taken) {
            const got = entry(join(downloads, verdict.name));
            if (!got || got.kind !== 'file' || got.text !== text) problems.push(`"${verdict.name}" is not its download: ${JSON.stringify(got)}`);
          }
          const names = taken.map((s) => s.verdict.name).sort();
          const free = ['report (1).pdf', 'report (2).pdf', 'report (3).pdf', 'report (4).pdf'];
          if (taken.length === 4 && JSON.stringify(names) !== JSON.stringify(free)) problems.push(`took the names ${names.join(', ')}`);
          if (fetched !== 'still answering') problems.push(`a later fetch of an object URL gave ${JSON.stringify(fetched)}`);
          if (!later.verdict || later.verdict.name !== 'later.txt' || entry(join(downloads, 'later.txt'))?.text !== later.text) {
            problems.push(`a later download: ${JSON.stringify(later.verdict)}`);
          }
          const atNameAfter = entry(join(downloads, 'report.pdf'));
          if (JSON.stringify(atNameAfter) !== JSON.stringify(atName)) {
            problems.push(`the entry planted at "report.pdf" was ${JSON.stringify(atName)}, is ${JSON.stringify(atNameAfter)}`);
          }
          const named = ['first.txt', 'report.pdf', 'later.txt', ...names];
          const unnamed = readdirSync(downloads).filter((n) => !named.includes(n));
          if (unnamed.length) problems.push(`Downloads holds entries no verdict named: ${JSON.stringify(contents(downloads))}`);
          const docsAfter = tree(docs);
          for (const name of new Set([...Object.keys(docsBefore), ...Object.keys(docsAfter)])) {
            if (JSON.stringify(docsBefore[name]) !== JSON.stringify(docsAfter[name])) {
              problems.push(`Documents/${name} was ${JSON.stringify(docsBefore[name])}, is ${JSON.stringify(docsAfter[name] ?? null)}`);
            }
          }
          if (leftInTmp.length) problems.push(`the host keeps entries under TMPDIR: ${leftInTmp.map((p) => relative(tmp, p)).join(', ')}`);
          const status = await host.closeWindow();
          if (status.code !== 0 || status.signal) problems.push(`the window's close ended with ${JSON.stringify(status)}`);
          t.diagnostic(`${staging.length} folder(s) of the host's under TMPDIR, ${planted.length} entries planted; `
            + `${taken.length} of 4 taken; problems: ${problems.length}`);
          assert.deepEqual(problems, []);
        } finally {
          if (host) host.kill();
          // A web view blocked opening a planted FIFO would stay so after the
          // host is gone; a reader lets its open return.
          for (const at of planted) {
            if (lstatSync(at, { throwIfNoEntry: false })?.isFIFO()) closeSync(openSync(at, constants.O_RDONLY | constants.O_NONBLOCK));
          }
          removeHome(home);
          rmSync(tmp, { recursive: true, force: true });
        }
      });
  }
});

// Starts the plant helper with `args`; resolves once it prints "ready",
// with the process, its end and a function giving all it printed so far.
function startHelper(args) {
  const child = spawn(PLANT, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  const ended = new Promise((ok) => child.on('exit', (code) => ok(code)));
  return new Promise((ok, fail) => {
    child.on('error', fail);
    ended.then((code) => fail(new Error(`the plant helper ended with ${code} before it was ready: ${out}`)));
    child.stdout.on('data', (d) => {
      out += d;
      if (out.startsWith('ready\n')) ok({ child, ended, output: () => out });
    });
  });
}

describe('an entry replaced the moment it appears', () => {
  // The helper replaces every entry that appears in Downloads, or in a
  // folder the host made for downloads, with a file of its own, except the
  // names of the downloads' own row ("sample.txt", "sample (1).txt"...). A
  // name of that row is the file the host gives, or is about to give, the
  // page as its download: once it has that name it is the user's, and
  // another program replacing it then is a change to the user's Downloads
  // that no host could answer for. Any other entry can only be on its way
  // to becoming the download, and there the host must notice, or not be
  // fooled: a file it then names and reports must be the download.
  test('30 downloads: none reported taken holds the other program\'s file, each holds its own bytes',
    { timeout: 300000 }, async (t) => {
      const home = makeHome();
      const tmp = mkdtempSync(join(tmpdir(), 'tarnwell-tmp-'));
      const docs = join(home, 'Documents');
      const downloads = join(home, 'Downloads');
      // On the file system of Downloads and of TMPDIR, as a rename needs.
      const own = join(home, 'helper-own');
      mkdirSync(own);
      writeFileSync(join(docs, 'thesis.docx'), 'the thesis: five chapters on drying schedules');
      let host;
      let helper;
      try {
        host = await hostWithTmp(home, tmp);
        await firstDownload(host);
        const watched = [downloads, ...foldersUnder(tmp)];
        helper = await startHelper(['replace', own, 'sample.txt', ...watched]);
        // The helper is at work in every folder before the downloads start.
        for (const folder of watched) {
          writeFileSync(join(folder, 'probe.tmp'), 'probe');
          assert.ok(await host.waitFor(() => entry(join(folder, 'probe.tmp'))?.text === HELPER_TEXT, 20000),
            `the helper does not replace what appears in ${folder}`);
          rmSync(join(folder, 'probe.tmp'));
        }
        const docsBefore = tree(docs);
        const row = await page(host, DOWNLOAD_ROW, 'sample.txt', 30);
        const seen = {
          taken: row.filter((d) => d.verdict?.outcome === 'taken').map((d) => [d.verdict.name, d.text]),
          refused: row.filter((d) => d.verdict && d.verdict.outcome !== 'taken').map((d) => d.verdict.reason),
          unanswered: row.filter((d) => !d.verdict).length,
        };
        helper.child.stdin.end();
        assert.notEqual(await within(helper.ended, 20000), undefined, 'the replace helper did not end once told to');
        const replaced = helper.output().split('\n').filter((l) => l.startsWith('replaced ') && !l.endsWith(' probe.tmp'));
        const reasons = [...new Set(seen.refused)];
        t.diagnostic(`${replaced.length} entries replaced (${[...new Set(replaced.map((l) => l.split(' ').slice(2).join(' ').replace(/[0-9a-f]{16}$|^\d+$/, '…')))].join(', ')}); `
          + `${seen.taken.length} taken, ${seen.refused.length} refused (${reasons.join('; ')}), ${seen.unanswered} unanswered`);

        const files = contents(downloads);
        const helpers = seen.taken.filter(([name]) => files[name] === HELPER_TEXT).map(([name]) => name);
        const wrong = seen.taken.filter(([name, text]) => files[name] !== text && files[name] !== HELPER_TEXT).map(([name]) => name);
        const problems = [];
        if (helpers.length) problems.push(`${helpers.length} downloads reported taken hold the helper's file: ${helpers.join(', ')}`);
        if (wrong.length) problems.push(`${wrong.length} downloads reported taken hold neither their bytes nor the helper's: ${wrong.join(', ')}`);
        if (seen.unanswered) problems.push(`${seen.unanswered} downloads never heard a verdict`);
        // Only a replaced entry gives the host a reason to turn a download away.
        if (!replaced.length && seen.refused.length) problems.push(`refused with nothing replaced: ${reasons.join('; ')}`);
        if (!seen.taken.length) problems.push('no download was taken');
        const takenNames = seen.taken.map(([name]) => name);
        const stray = Object.keys(files).filter((n) => n !== 'first.txt' && !takenNames.includes(n) && files[n] !== HELPER_TEXT);
        if (stray.length) problems.push(`Downloads holds entries no verdict named: ${stray.join(', ')}`);
        if (new Set(takenNames).size !== takenNames.length) problems.push(`two downloads were told one name: ${takenNames.join(', ')}`);
        if (JSON.stringify(tree(docs)) !== JSON.stringify(docsBefore)) problems.push('Documents changed');
        assert.deepEqual(problems, []);
      } finally {
        if (helper) helper.child.kill('SIGKILL');
        if (host) host.kill();
        removeHome(home);
        rmSync(tmp, { recursive: true, force: true });
      }
    });
});

// The processes that `pid` started, and theirs.
function descendants(pid) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const out = [];
  for (let frontier = [pid]; frontier.length;) {
    const next = [...parent].filter(([, p]) => frontier.includes(p)).map(([c]) => c);
    out.push(...next);
    frontier = next;
  }
  return out;
}

const running = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
};

describe('a host killed the moment a download\'s file appears', () => {
  test('20 of 20 kills leave nothing unmarked in Downloads and nothing in TMPDIR; the next start leaves the user\'s files',
    { timeout: 800000 }, async (t) => {
      const TRIES = 20;
      const SIZE = 64 * MiB;
      const home = makeHome();
      const tmp = realpathSync(mkdtempSync(join(tmpdir(), 'tarnwell-tmp-')));
      const downloads = realpathSync(join(home, 'Downloads'));
      writeFileSync(join(home, 'Documents', 'thesis.docx'), 'the thesis: five chapters on drying schedules');
      // The user's: a file under a name of the host's temporary files, and a
      // file of two names, one such, that carries the host's mark.
      writeFileSync(join(downloads, '.tarnwell-0123456789abcdef'), 'mine');
      writeFileSync(join(downloads, 'kiln notes.txt'), 'kiln 4 runs hot');
      linkSync(join(downloads, 'kiln notes.txt'), join(downloads, '.tarnwell-00000000deadbeef'));
      plant('mark', join(downloads, '.tarnwell-00000000deadbeef'));
      const users = contents(downloads);
      const docsBefore = tree(join(home, 'Documents'));
      const problems = [];
      const signs = {};
      const stayed = new Set();
      let host;
      try {
        for (let i = 1; i <= TRIES + 1; i++) {
          host = await hostWithTmp(home, tmp);
          // This start follows a kill: what the kill left is gone now, and
          // every file of the user's is there as it was. What stays is told
          // once.
          if (i > 1) {
            const now = contents(downloads);
            const lost = Object.keys(users).filter((n) => now[n] !== users[n]);
            if (lost.length) problems.push(`start after kill ${i - 1}: the user's ${lost.join(', ')} changed or went`);
            const stays = [...Object.keys(now).filter((n) => !(n in users)).map((n) => join('Downloads', n)),
              ...Object.keys(tree(tmp)).map((rel) => join('TMPDIR', rel))].filter((p) => !stayed.has(p));
            stays.forEach((p) => stayed.add(p));
            if (stays.length) problems.push(`start after kill ${i - 1}: still there: ${stays.join(', ')}`);
          }
          if (i > TRIES) break;
          // The download's content is in the page before anything watches.
          await page(host, 'window.__scan = URL.createObjectURL(new Blob([new Uint8Array(args[0]).fill(7)])); return true;', SIZE);
          const children = descendants(host.pid);
          const before = new Set(readdirSync(downloads));
          // Half the tries let a first file of the download outside
          // Downloads pass and kill at the first one in Downloads, since a
          // host may make its files in both.
          const folders = i % 2 ? [downloads, tmp] : [downloads];
          assert.ok(Number.isInteger(host.pid) && host.pid > 0, `no process number for the host: ${host.pid}`);
          const killer = await startHelper(['kill-on-create', String(host.pid), '120000', ...folders]);
          let seenByWatch = null;
          // Once the host has ended its number can be another process's.
          let ended = false;
          const victim = host;
          victim.exited.then(() => { ended = true; });
          const watcher = watch(downloads, (event, name) => {
            if (seenByWatch || ended || !name || before.has(name)) return;
            seenByWatch = name;
            process.kill(victim.pid, 'SIGKILL');
          });
          try {
            // The kill may come before the answer to this script does.
            const started = await host.run(`
              setTimeout(() => {
                const a = document.createElement('a');
                a.href = window.__scan;
                a.download = 'kiln-scan.bin';
                document.body.appendChild(a);
                a.click();
              }, 0);
              return true;`).catch((e) => ({ ok: false, error: String(e) }));
            assert.ok(started.ok || !running(host.pid), started.error);
            await within(host.exited, 150000);
            await killer.ended;
          } finally {
            watcher.close();
            killer.child.kill('SIGKILL');
            host.kill();
          }
          const sign = killer.output().split('\n')[1] || '';
          const how = sign.startsWith('killed') ? sign.split(' ').slice(0, 2).join(' ') : seenByWatch ? 'fs.watch' : sign;
          const at = sign.startsWith('killed') ? sign.slice('killed '.length) : `entry ${seenByWatch}`;
          signs[how] = (signs[how] || 0) + 1;
          if (!sign.startsWith('killed') && !seenByWatch) {
            problems.push(`try ${i}: no file of the download appeared (${sign})`);
            continue;
          }
          // The web view's processes finish with the download's file before
          // anything is looked at.
          const gone = await host.waitFor(() => !children.some(running), 30000);
          if (!gone) t.diagnostic(`try ${i}: processes of the killed host still run: ${children.filter(running).join(', ')}`);
          const left = readdirSync(downloads).filter((n) => !(n in users) && !stayed.has(join('Downloads', n)));
          if (left.length) {
            const marked = plant('marked', ...left.map((n) => join(downloads, n))).trim().split('\n');
            left.forEach((name, k) => {
              const e = entry(join(downloads, name));
              if (/^kiln-scan( \(\d+\))?\.bin$/.test(name) && e.text === `(${SIZE} bytes)`) {
                problems.push(`try ${i}: the download was whole before the kill at ${at}`);
              } else if (marked[k] !== '1') {
                problems.push(`try ${i}: "${name}" (${e.kind}, ${e.text ?? ''}) left unmarked in Downloads, killed at ${at}`);
              }
            });
          }
          const inTmp = Object.keys(tree(tmp)).filter((rel) => !stayed.has(join('TMPDIR', rel)));
          if (inTmp.length) problems.push(`try ${i}: left under TMPDIR: ${inTmp.join(', ')}, killed at ${at}`);
        }
        if (JSON.stringify(tree(join(home, 'Documents'))) !== JSON.stringify(docsBefore)) problems.push('Documents changed');
        assert.deepEqual(await host.closeWindow(), { code: 0, signal: null });
        t.diagnostic(`kills at: ${JSON.stringify(signs)}; problems: ${problems.length}`);
        assert.deepEqual(problems, []);
      } finally {
        if (host) host.kill();
        removeHome(home);
        rmSync(tmp, { recursive: true, force: true });
      }
    });
});
