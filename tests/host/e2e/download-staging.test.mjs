// End to end: the folder of the host's own that every download passes
// through on its way into Downloads. Another program of the same user can
// swap that folder for a link to a folder of the user's at any moment; the
// host then neither creates, changes, empties nor removes a file outside,
// nor puts an outside file's content into Downloads, and its clean-up at
// close removes nothing but its own staged files. What a killed host left
// behind goes at the next start, and nothing that only looks like it.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, symlinkSync,
  watch, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeHome, removeHome, startHost } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;
const SWAP = process.env.TARNWELL_SWAP_HELPER;
const MiB = 1024 * 1024;
const TEMP_NAME = /^\.tarnwell-[0-9a-f]{16}$/;
const STAGING_NAME = /^tarnwell-downloads-[A-Za-z0-9]{6}$/;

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

// The real folders (no links) in `tmp` named as the host names its staging
// folders.
const stagingFolders = (tmp) => readdirSync(tmp).filter((n) => STAGING_NAME.test(n) && lstatSync(join(tmp, n)).isDirectory());

// Downloads `count` small files one after another, for at most `ms`, each
// named `name` and holding "download <i>"; gives what the page heard of
// them. A verdict that does not come within 20 s counts as unanswered.
const DOWNLOAD_ROW = `
  const [name, count, ms] = args;
  const end = performance.now() + ms;
  const seen = { taken: [], refused: [], unanswered: 0 };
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
  for (let i = 0; i < count && performance.now() < end; i++) {
    const url = URL.createObjectURL(new Blob(['download ' + i], { type: 'text/plain' }));
    const heard = verdict(url);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    const v = await heard;
    URL.revokeObjectURL(url);
    if (!v) seen.unanswered++;
    else if (v.outcome === 'taken') seen.taken.push([v.name, 'download ' + i]);
    else seen.refused.push(v.reason);
  }
  return seen;`;

// A host whose system temporary folder is a folder of the test's own, so
// that its staging folder can be found and swapped.
async function hostWithTmp(home, tmp) {
  const host = await startHost(HOST, home, { env: { TMPDIR: tmp } });
  await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 180000 });
  return host;
}

// One download, so that the host has made its staging folder; gives that
// folder's name.
async function firstDownload(host, tmp) {
  const seen = await page(host, DOWNLOAD_ROW, 'first.txt', 1, 60000);
  assert.deepEqual(seen.taken, [['first.txt', 'download 0']], JSON.stringify(seen));
  const made = stagingFolders(tmp);
  assert.equal(made.length, 1, `staging folders: ${made.join(', ')}`);
  return made[0];
}

describe('the staging folder swapped for a link to elsewhere', () => {
  test('during 200 downloads: no file outside is touched and no download holds an outside file',
    { timeout: 300000 }, async (t) => {
      const SWAP_MS = 15000;
      const home = makeHome();
      const tmp = mkdtempSync(join(tmpdir(), 'tarnwell-tmp-'));
      const outside = mkdtempSync(join(tmpdir(), 'tarnwell-outside-'));
      let host;
      try {
        // Every name a staged file could take, and more, already there.
        const before = {};
        for (let n = 0; n <= 400; n++) before[String(n)] = `OUTSIDE ${n}`;
        before['race.txt'] = 'OUTSIDE race';
        for (const [name, text] of Object.entries(before)) writeFileSync(join(outside, name), text);
        host = await hostWithTmp(home, tmp);
        const staging = await firstDownload(host, tmp);
        symlinkSync(outside, join(tmp, 'elsewhere'));
        const swapper = spawn(SWAP, [tmp, staging, 'elsewhere', String(SWAP_MS)], { stdio: ['ignore', 'pipe', 'pipe'] });
        let swaps = '';
        swapper.stdout.on('data', (d) => (swaps += d));
        const swapped = new Promise((ok) => swapper.on('exit', (code) => ok(code)));
        const seen = await page(host, DOWNLOAD_ROW, 'race.txt', 200, SWAP_MS);
        assert.equal(await swapped, 0, 'the swap helper failed');
        const reasons = [...new Set(seen.refused)];
        t.diagnostic(`${swaps.trim()} swaps; ${seen.taken.length} downloads taken, ${seen.refused.length} refused `
          + `(${reasons.join('; ')}), ${seen.unanswered} unanswered`);
        const after = contents(outside);
        const downloads = contents(join(home, 'Downloads'));
        const names = new Set([...Object.keys(before), ...Object.keys(after)]);
        const count = (pred) => [...names].filter(pred).length;
        t.diagnostic(`outside: ${count((n) => !(n in after))} removed, ${count((n) => !(n in before))} created, `
          + `${count((n) => n in before && n in after && after[n] !== before[n])} changed; `
          + `${seen.taken.filter(([name]) => String(downloads[name]).startsWith('OUTSIDE')).length} taken downloads `
          + 'hold an outside file');
        assert.ok(Number(swaps) > 1000, `only ${swaps} swaps`);
        assert.deepEqual(after, before, 'files outside were created, changed, emptied or removed');
        assert.equal(seen.unanswered, 0, 'a download was never answered');
        assert.ok(seen.taken.length > 0, 'no download was taken');
        for (const [name, text] of seen.taken) assert.equal(downloads[name], text, `${name} is not its download`);
        assert.deepEqual(Object.keys(downloads).sort(), ['first.txt', ...seen.taken.map(([name]) => name)].sort(),
          'Downloads holds files no verdict named');
        for (const reason of reasons) assert.ok(reason.length > 0);
        // The swaps came to an even count: the folder is back under its name,
        // with nothing of the downloads left in it.
        assert.deepEqual(readdirSync(join(tmp, staging)), [], 'staged files were left behind');
      } finally {
        if (host) host.kill();
        removeHome(home);
        rmSync(tmp, { recursive: true, force: true });
        rmSync(outside, { recursive: true, force: true });
      }
    });

  for (const how of ['rename', 'exchange']) {
    test(`before the window closes, by ${how}: the close removes none of the folder's files`, { timeout: 180000 }, async () => {
      const home = makeHome();
      const tmp = mkdtempSync(join(tmpdir(), 'tarnwell-tmp-'));
      const thesis = join(home, 'Documents', 'thesis');
      mkdirSync(thesis);
      const mine = {};
      for (const part of ['intro', 'methods', 'kiln runs', 'results', 'appendix']) mine[`${part}.docx`] = `chapter: ${part}`;
      for (const [name, text] of Object.entries(mine)) writeFileSync(join(thesis, name), text);
      let host;
      try {
        host = await hostWithTmp(home, tmp);
        const staging = await firstDownload(host, tmp);
        if (how === 'rename') {
          renameSync(join(tmp, staging), join(tmp, 'moved-away'));
          symlinkSync(thesis, join(tmp, staging));
        } else {
          symlinkSync(thesis, join(tmp, 'link'));
          const once = await new Promise((ok) => spawn(SWAP, [tmp, staging, 'link', 'once']).on('exit', ok));
          assert.equal(once, 0, 'the swap helper failed');
        }
        assert.ok(lstatSync(join(tmp, staging)).isSymbolicLink());
        const status = await host.closeWindow();
        assert.deepEqual(status, { code: 0, signal: null });
        assert.deepEqual(contents(thesis), mine, 'the close removed files of the folder the link leads to');
        assert.ok(lstatSync(join(tmp, staging)).isSymbolicLink(), 'the link was replaced');
      } finally {
        if (host) host.kill();
        removeHome(home);
        rmSync(tmp, { recursive: true, force: true });
      }
    });
  }
});

describe('a host killed while it puts a download into Downloads', () => {
  test('leaves a part-file and a staged copy, which the next start removes; look-alikes of the user\'s stay',
    { timeout: 240000 }, async () => {
      const home = makeHome();
      const tmp = mkdtempSync(join(tmpdir(), 'tarnwell-tmp-'));
      const downloads = join(home, 'Downloads');
      // The user's: a folder and a link named as the host names its staging
      // folders, and a file named as it names its part-files.
      const lookalike = join(tmp, 'tarnwell-downloads-Ab12Cd');
      mkdirSync(lookalike);
      writeFileSync(join(lookalike, 'notes.txt'), 'kiln 4 notes');
      const kept = join(home, 'Documents', 'kept');
      mkdirSync(kept);
      writeFileSync(join(kept, 'schedule.docx'), 'drying schedule');
      symlinkSync(kept, join(tmp, 'tarnwell-downloads-Zz99Yy'));
      writeFileSync(join(downloads, '.tarnwell-0123456789abcdef'), 'mine');
      let first;
      let second;
      try {
        first = await hostWithTmp(home, tmp);
        let abandoned = null;
        const watcher = watch(downloads, (event, name) => {
          if (abandoned || !name || !TEMP_NAME.test(name) || name === '.tarnwell-0123456789abcdef') return;
          abandoned = name;
          process.kill(first.pid, 'SIGKILL');
        });
        try {
          // The kill may come before the answer to this script does.
          const started = await first.run(`
            setTimeout(() => {
              const a = document.createElement('a');
              a.href = URL.createObjectURL(new Blob([new Uint8Array(args[0]).fill(7)]));
              a.download = 'kiln-scan.bin';
              document.body.appendChild(a);
              a.click();
            }, 0);
            return true;`, 256 * MiB).catch((e) => ({ ok: false, error: String(e) }));
          assert.ok(started.ok || abandoned, started.error);
          await first.exited;
        } finally {
          watcher.close();
          first.kill();
        }
        assert.ok(abandoned, 'the download was put in place before the host could be killed');
        assert.ok(existsSync(join(downloads, abandoned)), 'the killed move left no part-file');
        const staged = stagingFolders(tmp).filter((n) => join(tmp, n) !== lookalike);
        assert.equal(staged.length, 1, `staging folders: ${staged.join(', ')}`);
        const left = readdirSync(join(tmp, staged[0]));
        assert.equal(left.length, 1, 'the killed move left no staged copy');
        assert.equal(statSync(join(tmp, staged[0], left[0])).size, 256 * MiB);

        second = await hostWithTmp(home, tmp);
        assert.ok(!existsSync(join(downloads, abandoned)), 'the part-file is still in Downloads');
        assert.ok(!existsSync(join(tmp, staged[0])), 'the staged copy is still in the temporary folder');
        assert.deepEqual(contents(downloads), { '.tarnwell-0123456789abcdef': 'mine' });
        assert.deepEqual(contents(lookalike), { 'notes.txt': 'kiln 4 notes' });
        assert.ok(lstatSync(join(tmp, 'tarnwell-downloads-Zz99Yy')).isSymbolicLink());
        assert.deepEqual(contents(kept), { 'schedule.docx': 'drying schedule' });
      } finally {
        if (first) first.kill();
        if (second) second.kill();
        removeHome(home);
        rmSync(tmp, { recursive: true, force: true });
      }
    });
});
