// End to end: where the page's downloads (the fallback of every save) go.
// The host puts each one into the Downloads folder that the file scope
// permits, beside any file of the same name and never over it, and nowhere
// at all when no Downloads folder is permitted. The host reports how each
// download ended ("download" on standard output); a case waits for that, or
// for a file under home to change, whichever comes first.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startHost, pageHelpers } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;

// Every file under `dir` with its content, web data and caches aside.
function filesUnder(dir, prefix = '') {
  const out = {};
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const rel = prefix + entry.name;
    if (['.cache', '.local', '.config'].includes(rel)) continue;
    const full = join(dir, entry.name);
    if (entry.isDirectory()) Object.assign(out, filesUnder(full, rel + '/'));
    else out[rel] = statSync(full).size < 4096 ? readFileSync(full, 'utf8') : '(large)';
  }
  return out;
}

// The page's save fallback: an object URL, a link with a download name, a
// click from script (no user action).
const FROM_SCRIPT = `
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([args[1]], { type: 'text/plain' }));
  a.download = args[0];
  document.body.appendChild(a);
  a.click();
  a.remove();
  return true;`;

function downloadHelpers(getHost, getHome) {
  const { page } = pageHelpers(getHost);
  const reported = () => getHost().output.stdout.split('\n').filter((l) => l.includes('"probe":"download"')).map((l) => JSON.parse(l));
  // Starts one download and waits until the host reports its end or a file
  // that was under home before changed; gives the report (undefined when
  // there was none).
  const download = async (name, text, how = 'script') => {
    const before = reported().length;
    const home = getHome();
    const files = filesUnder(home);
    const overwritten = () => {
      const now = filesUnder(home);
      return Object.keys(files).some((f) => now[f] !== files[f]);
    };
    if (how === 'script') {
      await page(FROM_SCRIPT, name, text);
    } else {
      await page(`
        const a = document.createElement('a');
        a.id = 'download-link';
        a.href = URL.createObjectURL(new Blob([args[1]], { type: 'text/plain' }));
        a.download = args[0];
        a.textContent = 'save';
        a.style.cssText = 'position:fixed;left:20px;top:80px;z-index:2147483647;font-size:32px;background:#fff;color:#000';
        document.body.appendChild(a);
        return true;`, name, text);
      await getHost().click('#download-link');
      await page('document.getElementById("download-link").remove(); return true;');
    }
    await getHost().waitFor(async () => reported().length > before || overwritten(), 15000);
    return reported()[before];
  };
  return { page, download, reported };
}

describe('downloads with a Downloads folder', () => {
  let home;
  let host;
  before(async () => {
    home = makeHome();
    writeFileSync(join(home, 'existing.txt'), 'kept at home');
    writeFileSync(join(home, 'Downloads', 'existing.txt'), 'kept in Downloads');
    writeFileSync(join(home, 'Downloads', 'moisture.csv'), 'layer,row\n');
    writeFileSync(join(home, '.bash_profile'), 'export KEPT=1\n');
    writeFileSync(join(home, 'Downloads', 'bash_profile'), 'an earlier download\n');
    host = await startHost(HOST, home);
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
  });
  const { page, download, reported } = downloadHelpers(() => host, () => home);

  test('a download from page script lands in Downloads beside a file of the same name, which keeps its content', async () => {
    const first = await download('existing.txt', 'first download');
    const second = await download('existing.txt', 'second download');
    const files = filesUnder(home);
    assert.equal(files['Downloads/existing.txt'], 'kept in Downloads');
    assert.equal(files['existing.txt'], 'kept at home');
    assert.equal(files['Downloads/existing (1).txt'], 'first download');
    assert.equal(files['Downloads/existing (2).txt'], 'second download');
    assert.deepEqual([first, second], [
      { probe: 'download', outcome: 'finished', to: join(home, 'Downloads', 'existing (1).txt') },
      { probe: 'download', outcome: 'finished', to: join(home, 'Downloads', 'existing (2).txt') },
    ]);
  });

  test('the page hears where its download went, the name intact whatever characters it holds', async () => {
    // Quotes, a backslash, markup, a line separator, an accent and an
    // emoji. The web view tidies some of a suggested name itself before the
    // host sees it; whatever name the file got reaches the page unchanged.
    const name = 'Kiln "7" \\ <b>it\'s \u2028 séchage 🔥.txt';
    const inDownloads = () => new Set(readdirSync(join(home, 'Downloads')));
    const before = inDownloads();
    const url = await page(`
      window.__verdicts = [];
      window.addEventListener('tarnwell-download', (e) => window.__verdicts.push(e.detail));
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([args[1]], { type: 'text/plain' }));
      a.download = args[0];
      document.body.appendChild(a);
      a.click();
      a.remove();
      return a.href;`, name, 'odd name');
    const { until } = pageHelpers(() => host);
    await until('return window.__verdicts.length === 1;', 'the page heard nothing of its download');
    const [verdict] = await page('return window.__verdicts;');
    assert.ok(await host.waitFor(() => reported().length > 0 && reported().at(-1).to.endsWith(verdict.name), 15000));
    const added = [...inDownloads()].filter((f) => !before.has(f));
    assert.deepEqual(verdict, { url, outcome: 'taken', name: added[0] });
    assert.deepEqual(added, [verdict.name]);
    // The line separator, the apostrophe, the accent and the emoji come through.
    assert.match(verdict.name, /^Kiln .+it's \u2028 séchage 🔥\.txt$/u);
    assert.equal(readFileSync(join(home, 'Downloads', verdict.name), 'utf8'), 'odd name');
  });

  test('a download by the operator\'s click goes the same way', async () => {
    const r = await download('moisture.csv', 'layer,row\n1,2\n', 'click');
    const files = filesUnder(home);
    assert.equal(files['Downloads/moisture.csv'], 'layer,row\n');
    assert.equal(files['Downloads/moisture (1).csv'], 'layer,row\n1,2\n');
    assert.deepEqual(r, { probe: 'download', outcome: 'finished', to: join(home, 'Downloads', 'moisture (1).csv') });
  });

  test('a dot name lands as a plain file in Downloads, beside the file of that name', async () => {
    const r = await download('.bash_profile', 'export FROM_PAGE=1\n');
    const files = filesUnder(home);
    assert.equal(files['.bash_profile'], 'export KEPT=1\n');
    assert.equal(files['bash_profile'], undefined);
    assert.equal(files['Downloads/bash_profile'], 'an earlier download\n');
    assert.equal(files['Downloads/bash_profile (1)'], 'export FROM_PAGE=1\n');
    assert.deepEqual(r, { probe: 'download', outcome: 'finished', to: join(home, 'Downloads', 'bash_profile (1)') });
  });
});

describe('downloads without a permitted Downloads folder', () => {
  const SETUPS = [
    ['no user-dirs file (the web view would use home)', null],
    ['the download folder set to home', 'XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DOWNLOAD_DIR="$HOME"\n'],
  ];
  for (const [label, userDirs] of SETUPS) {
    test(`${label}: no file anywhere, and the page stays`, { timeout: 90000 }, async () => {
      const home = makeHome();
      let host;
      try {
        if (userDirs === null) rmSync(join(home, '.config/user-dirs.dirs'));
        else writeFileSync(join(home, '.config/user-dirs.dirs'), userDirs);
        writeFileSync(join(home, 'existing.txt'), 'kept at home');
        host = await startHost(HOST, home);
        const before = filesUnder(home);
        const { download, page } = downloadHelpers(() => host, () => home);
        const reports = [await download('existing.txt', 'from the page'), await download('stray-export.csv', '1,2\n')];
        assert.deepEqual(filesUnder(home), before);
        assert.deepEqual(reports, [
          { probe: 'download', outcome: 'refused', to: '' },
          { probe: 'download', outcome: 'refused', to: '' },
        ]);
        assert.equal(await page('return location.href;'), 'app://localhost/index.html');
      } finally {
        if (host) host.kill();
        removeHome(home);
      }
    });

    test(`${label}: a project save that falls back to a download shows the host's refusal and writes nothing`, { timeout: 90000 }, async () => {
      const home = makeHome();
      let host;
      try {
        if (userDirs === null) rmSync(join(home, '.config/user-dirs.dirs'));
        else writeFileSync(join(home, '.config/user-dirs.dirs'), userDirs);
        host = await startHost(HOST, home);
        const { page, until } = pageHelpers(() => host);
        const { reported } = downloadHelpers(() => host, () => home);
        // The save dialog answers with a place the file scope refuses, so the
        // host's write fails and the page falls back to its download.
        const refusedPath = join(home, '.local', 'elsewhere.trnwl');
        await page(`
          window.__buttonTexts = [];
          new MutationObserver((records) => {
            for (const r of records) if (r.target.id) window.__buttonTexts.push([r.target.id, r.target.textContent]);
          }).observe(document.querySelector('.hdr-actions'), { subtree: true, childList: true });
          window.__errors = [];
          const error = console.error;
          console.error = (...a) => { window.__errors.push(a.map(String).join(' ')); error(...a); };
          document.getElementById('btnDemo').click();
          return true;`);
        await until('return window.S().data.length === 480;', 'the demo data did not load');
        const before = filesUnder(home);
        await page(`
          window.__HOST__.dialog = { save: async () => args[0], open: async () => null };
          document.getElementById('btnSaveProject').click();
          return true;`, refusedPath);
        await until(`return window.__buttonTexts.some(([id, text]) => id === 'btnSaveProject' && text.startsWith('✗'));`,
          'the save button showed no error');
        const shown = await page(`return window.__buttonTexts.filter(([id, t]) => id === 'btnSaveProject' && /^[✓✗]/.test(t)).map(([, t]) => t);`);
        assert.deepEqual(shown, ['✗ No Downloads folder to save in']);
        assert.ok((await page('return window.__errors;')).includes('Project download refused: No Downloads folder to save in'));
        await host.waitFor(() => reported().length === 1, 15000);
        assert.deepEqual(reported(), [{ probe: 'download', outcome: 'refused', to: '' }]);
        assert.deepEqual(filesUnder(home), before);
        assert.equal(existsSync(refusedPath), false);
        assert.equal(await page('return location.href;'), 'app://localhost/index.html');
      } finally {
        if (host) host.kill();
        removeHome(home);
      }
    });
  }
});
