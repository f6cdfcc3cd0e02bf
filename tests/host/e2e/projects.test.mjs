// End to end: project files through the real host. The page's own Save and
// Open buttons write and read through the host's file service, and the
// saved-file toast asks the host to open the file. The file dialogs are GTK
// windows that WebDriver cannot answer, so the page's dialog member alone is
// replaced by one that answers with a chosen path; everything after the
// dialog is the host's.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startHost, pageHelpers } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;

// The stand-in default application also takes the project file's types.
function openerForProjects(home) {
  const types = ['application/json', 'text/plain', 'application/octet-stream', 'application/x-trnwl'];
  const desktop = join(home, '.local/share/applications/tarnwell-test-opener.desktop');
  writeFileSync(desktop, readFileSync(desktop, 'utf8').replace(/^MimeType=(.*)$/m, (_, t) => `MimeType=${t}${types.join(';')};`));
  const list = join(home, '.config/mimeapps.list');
  writeFileSync(list, readFileSync(list, 'utf8') + types.map((t) => `${t}=tarnwell-test-opener.desktop`).join('\n') + '\n');
}

describe('project files through the real host', () => {
  let home;
  let host;
  before(async () => {
    home = makeHome();
    openerForProjects(home);
    host = await startHost(HOST, home);
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
  });

  const { page, until } = pageHelpers(() => host);

  test('Save writes the project into Documents through the host, and its toast opens it', async () => {
    const path = join(home, 'Documents', 'North kiln — Überprüfung.trnwl');
    await page(`
      // every text a button shows, so a 2.5 s result text is seen however slow the run
      window.__buttonTexts = [];
      new MutationObserver((records) => {
        for (const r of records) if (r.target.id) window.__buttonTexts.push([r.target.id, r.target.textContent]);
      }).observe(document.querySelector('.hdr-actions'), { subtree: true, childList: true });
      document.getElementById('btnDemo').click();
      window.__dialogs = [];
      window.__HOST__.dialog = {
        save: async (o) => { window.__dialogs.push(['save', o]); return args[0]; },
        open: async (o) => { window.__dialogs.push(['open', o]); return args[0]; },
      };
      return true;`, path);
    await until('return !!window._cellInstMesh && window._cellInstMesh.count === 480;', 'the demo data was not drawn');
    await page(`document.getElementById('btnSaveProject').click(); return true;`);
    await until(`return document.getElementById('reportToastTitle').textContent === 'Saved';`, 'no saved-file toast');
    assert.ok(existsSync(path), 'the project was not written');
    const file = JSON.parse(readFileSync(path, 'utf8'));
    assert.equal(file._format, 'trnwl');
    assert.equal(file.stacks[0].name, 'moisture_demo');
    assert.equal(file.stacks[0].data.length, 480);
    assert.ok((await page('return window.__buttonTexts;')).some(([id, text]) => id === 'btnSaveProject' && text === '✓ Saved'));
    const [[kind, options]] = await page('return window.__dialogs;');
    assert.equal(kind, 'save');
    assert.equal(options.title, 'Save Tarnwell Project');
    assert.match(options.defaultPath, /^Tarnwell_moisture_demo_\d{4}-\d{2}-\d{2}\.trnwl$/);

    const log = join(home, 'opened.log');
    await page(`document.getElementById('reportSaveToast').click(); return true;`);
    // the stand-in application is handed the file's URI
    const opened = () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').map((l) => { try { return decodeURIComponent(l); } catch { return l; } }) : []);
    assert.ok(await host.waitFor(() => opened().some((l) => l.endsWith(path)), 10000), `the host was not asked to open the saved file: ${opened()}`);
  });

  test('Open reads the project back through the host and restores it', async () => {
    const path = join(home, 'Documents', 'North kiln — Überprüfung.trnwl');
    // What is opened is what is on disk: change it there first.
    const file = JSON.parse(readFileSync(path, 'utf8'));
    file.stacks[0].name = 'Read from disk ✓';
    file.stacks[0].data = file.stacks[0].data.map((v) => v + 1);
    writeFileSync(path, JSON.stringify(file, null, 2));
    const want = file.stacks[0].data;

    await page(`window.performNewKiln(); return true;`);
    await until(`return window.S().data.length === 0 && window.kilns.length === 1;`, 'not cleared');
    await page(`
      window.__loaded = [];
      const log = console.log;
      console.log = (...a) => { window.__loaded.push(String(a[0])); log(...a); };
      document.getElementById('btnLoadProject').click();
      return true;`);
    await until(`return window.S().name === 'Read from disk ✓';`, 'the project did not open');
    const st = await page(`return { data: window.S().data, kilns: window.kilns.length, loaded: window.__loaded.filter((l) => l.startsWith('Project loaded')) };`);
    assert.deepEqual(st.data, want);
    assert.deepEqual(st.loaded, ['Project loaded: North kiln — Überprüfung.trnwl — 1 stacks, 1 kiln(s)']);
    await until('return !!window._cellInstMesh && window._cellInstMesh.count === 480;', 'the opened project was not drawn');
  });

  test('a save the host refuses falls back to a download that arrives whole in Downloads', async () => {
    const refused = join(home, '.local', 'elsewhere.trnwl');
    const before = new Set(readdirSync(join(home, 'Downloads')));
    await page(`document.getElementById('btnDemo').click(); return true;`);
    await until('return window.S().data.length === 480;', 'the demo data did not load');
    // The first test's "✓ Saved" holds the button disabled for 2.5 s.
    await until(`return !document.getElementById('btnSaveProject').disabled;`, 'the save button stayed disabled');
    await page(`
      window.S().name = 'Kiln #3 # east';
      window.__HOST__.dialog = { save: async () => args[0], open: async () => null };
      document.getElementById('btnSaveProject').click();
      return true;`, refused);
    await until(`return window.__buttonTexts.some(([id, text]) => id === 'btnSaveProject' && text === '✓ Downloaded');`, 'no download fallback');
    let added = [];
    assert.ok(await host.waitFor(() => {
      added = readdirSync(join(home, 'Downloads')).filter((f) => !before.has(f) && f.endsWith('.trnwl'));
      return added.length === 1;
    }, 10000), `nothing arrived in Downloads: ${readdirSync(join(home, 'Downloads'))}`);
    assert.equal(existsSync(refused), false);
    assert.match(added[0], /^Tarnwell_Kiln__3___east_\d{4}-\d{2}-\d{2}\.trnwl$/);
    let saved;
    assert.ok(await host.waitFor(() => {
      try {
        saved = JSON.parse(readFileSync(join(home, 'Downloads', added[0]), 'utf8'));
        return true;
      } catch {
        return false;
      }
    }, 10000), 'the download is not a whole project file');
    assert.equal(saved.stacks[0].name, 'Kiln #3 # east');
    assert.equal(saved.stacks[0].data.length, 480);
  });

  test('the window closes cleanly afterwards', async () => {
    const status = await host.closeWindow();
    assert.deepEqual(status, { code: 0, signal: null });
    host = null;
  });
});
