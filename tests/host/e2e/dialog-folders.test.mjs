// End to end: where the host's save dialogs open. The page proposes only a
// file name; the real GTK dialog is answered by Return alone (or a typed
// path), as an operator would, and where the file lands shows where the
// dialog had opened. The host is started in a folder of its own, so a dialog
// that opened in the working folder would write there.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startHost, pageHelpers } from './webdriver.mjs';
import { answerFileDialog } from './x11.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;

describe('the save dialogs open in Documents, then where the operator last saved that kind', () => {
  let home;
  let host;
  let started;
  let other;
  before(async () => {
    home = makeHome();
    started = join(home, 'started here');
    other = join(home, 'Desktop', 'kiln exports');
    mkdirSync(started);
    mkdirSync(other, { recursive: true });
    host = await startHost(HOST, home, { cwd: started });
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
  });

  const { page, until } = pageHelpers(() => host);

  const filesIn = (dir, ext) => (existsSync(dir) ? readdirSync(dir).filter((f) => f.endsWith(ext)).sort() : []);
  const folders = () => ({ Documents: join(home, 'Documents'), 'the working folder': started, 'kiln exports': other });
  // Where files of `ext` are now, by folder.
  const where = (ext) => Object.fromEntries(Object.entries(folders()).map(([k, d]) => [k, filesIn(d, ext)]));
  const countOf = (ext) => Object.values(where(ext)).reduce((n, l) => n + l.length, 0);

  // Clicks the export button `id`, answers its dialog `title` and waits for
  // one more file of `ext` to land, wherever it does, and for the page to
  // have its answer: the file is in place before the host answers, and a
  // click made in between would meet the button just as the "✓ Saved" of
  // that answer disables it.
  const exportThrough = async (id, title, ext, typed = null) => {
    const before = countOf(ext);
    // A "✓ Saved" of the last export holds the button disabled for a moment.
    await until(`return !document.getElementById('${id}').disabled;`, `${id} stayed disabled`);
    await page(`document.getElementById('reportToastTitle').textContent = '';
      document.getElementById('${id}').click(); return true;`);
    await answerFileDialog(title, typed);
    assert.ok(await host.waitFor(() => countOf(ext) === before + 1, 30000),
      `no ${ext} file was written after "${title}": ${JSON.stringify(where(ext))}`);
    // The saved-file toast's title stays until the next toast.
    await until(`return document.getElementById('reportToastTitle').textContent === 'Saved';`,
      `the page never heard that "${title}" saved`);
  };

  test('demo readings to export', async () => {
    await page(`document.getElementById('btnDemo').click(); return true;`);
    await until('return window.S().data.length === 480 && !!window._cellInstMesh;', 'the demo data did not load');
  });

  test('Return in "Save CSV Export" with only a proposed name saves into Documents, not the working folder', async () => {
    await exportThrough('btnCSV', 'Save CSV Export', '.csv');
    const csv = where('.csv');
    assert.deepEqual(csv['the working folder'], [], `written where the host was started: ${JSON.stringify(csv)}`);
    assert.equal(csv.Documents.length, 1, JSON.stringify(csv));
    assert.match(csv.Documents[0], /^Tarnwell_moisture_demo_\d{4}-\d{2}-\d{2}\.csv$/);
  });

  test('after a CSV saved into another folder, the next CSV dialog opens there', async () => {
    await exportThrough('btnCSV', 'Save CSV Export', '.csv', join(other, 'picked by hand.csv'));
    assert.deepEqual(where('.csv')['kiln exports'], ['picked by hand.csv']);
    await exportThrough('btnCSV', 'Save CSV Export', '.csv');
    const csv = where('.csv');
    assert.equal(csv['kiln exports'].length, 2, `the proposed name did not land in the folder chosen last: ${JSON.stringify(csv)}`);
    assert.ok(csv['kiln exports'].includes(csv.Documents[0]), JSON.stringify(csv));
    assert.deepEqual(csv['the working folder'], []);
  });

  test('a dialog of another kind still opens in Documents', async () => {
    await exportThrough('btnPNG', 'Save PNG Export', '.png');
    const png = where('.png');
    assert.equal(png.Documents.length, 1, `the PNG was not saved into Documents: ${JSON.stringify(png)}`);
    assert.deepEqual([png['the working folder'], png['kiln exports']], [[], []]);
  });

  test('the window closes cleanly afterwards', async () => {
    const status = await host.closeWindow();
    assert.deepEqual(status, { code: 0, signal: null });
    host = null;
  });
});
