// End to end: the bulk loader fills a kiln from a folder of readings files
// in Documents through the real host. The folder dialog is a GTK window that
// WebDriver cannot answer, so the page's dialog member alone is replaced by
// one that answers with the folder; the listing and every read are the
// host's own file service.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startHost, pageHelpers } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;

// 2 bars × 3 rows × 4 positions, with coordinates; readings offset per file
function probeFile(offset) {
  const lines = ['Layer,Row,Position,Moisture'];
  for (let l = 1; l <= 2; l++) for (let r = 1; r <= 3; r++) for (let p = 1; p <= 4; p++) {
    lines.push(`${l},${r},${p},${(offset + l + r * 0.5 + p * 0.1).toFixed(1)}`);
  }
  return lines.join('\r\n') + '\r\n';
}

const FILES = { 'Stack 10.csv': 30, 'Stack 2.csv': 20, 'Stack 1.csv': 10, 'Plain list.TXT': null };

describe('the bulk loader through the real host', () => {
  let home;
  let host;
  let folder;
  before(async () => {
    home = makeHome();
    folder = join(home, 'Documents', 'Charge 14 — Nordkammer');
    mkdirSync(folder);
    for (const [name, offset] of Object.entries(FILES)) {
      writeFileSync(join(folder, name), offset === null ? '9.5\n10\n10.5\n11\n' : probeFile(offset));
    }
    writeFileSync(join(folder, 'notes.md'), 'not readings\n');
    // a folder named like a readings file cannot be read: it is skipped
    mkdirSync(join(folder, 'Old.csv'));
    host = await startHost(HOST, home);
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
  });

  const { page, until } = pageHelpers(() => host);

  test('Load Folder lists the folder and reads each file through the host; Load All gives one stack per file, laid out as the grid', async () => {
    await page(`
      window.__dialogs = [];
      window.__HOST__.dialog = { ...window.__HOST__.dialog, open: async (o) => { window.__dialogs.push(o); return args[0]; } };
      return true;`, folder);
    await host.click('#btnBulkLoader');
    await until(`return document.getElementById('bulkModal').style.display === 'flex';`, 'the loader did not open');
    await host.click('#blkFolder');
    await until(`return document.getElementById('blkStatus').textContent.includes('loaded from folder');`, 'the folder did not load');
    assert.equal(await page(`return document.getElementById('blkStatus').textContent;`), '4 CSVs loaded from folder · 1 skipped');
    const slots = await page(`return [...document.querySelectorAll('#blkGrid .blk-slot.has-file')].map((s) =>
      [s.querySelector('.blk-n').textContent, s.querySelector('.blk-fname').textContent, s.querySelector('.blk-fpts').textContent]);`);
    assert.deepEqual(slots, [
      // Old.csv, a folder, came first and left slot #1 empty
      ['#2', 'Plain list', '✓ 4 values'],
      ['#3', 'Stack 1', '✓ 24 values · 2L × 3R × 4P'],
      ['#4', 'Stack 2', '✓ 24 values · 2L × 3R × 4P'],
      ['#5', 'Stack 10', '✓ 24 values · 2L × 3R × 4P'],
    ]);
    const [options] = await page('return window.__dialogs;');
    assert.deepEqual(options, { title: 'Select folder of CSV files', directory: true, multiple: false });
    assert.equal(await page(`return localStorage.getItem('trnwl_bulk_folder');`), folder);

    await host.click('#blkApply');
    await until(`return window.stacks.length === 4 && !!window._cellInstMesh && window._cellInstMesh.count === 76;`, 'the kiln was not built');
    const stacks = await page(`return window.stacks.map((s) => [s.id, s.name, s.data.length, s.nLayers, s.nRows, s.nPos, s.posX, s.posZ]);`);
    assert.deepEqual(stacks, [
      // no coordinates: the active stack's 8 rows × 6 positions, one bar for 4 readings
      [0, 'Plain list', 4, 1, 8, 6, 10, 0],
      [1, 'Stack 1', 24, 2, 3, 4, 0, -28],
      [2, 'Stack 2', 24, 2, 3, 4, 10, -28],
      [3, 'Stack 10', 24, 2, 3, 4, 0, -56],
    ]);
    assert.deepEqual(await page(`return window.stacks[2].data.slice(0, 3);`), [21.6, 21.7, 21.8]);
    assert.equal(await page(`return document.getElementById('bulkModal').style.display;`), 'none');

    // the next folder dialog starts where this one ended
    await host.click('#btnBulkLoader');
    await page(`window.__HOST__.dialog = { ...window.__HOST__.dialog, open: async (o) => { window.__dialogs.push(o); return null; } }; return true;`);
    await host.click('#blkFolder');
    await until(`return window.__dialogs.length === 2;`, 'no second dialog');
    assert.equal((await page('return window.__dialogs[1];')).defaultPath, folder);
    await host.click('#blkClose');
  });

  test('inside the host no key reloads the page and its readings, and Ctrl with plus is the gap, not the zoom', async () => {
    await page(`
      window.__stillHere = true;
      window.__keys = [];
      window.addEventListener('keydown', (e) => window.__keys.push([e.key, e.ctrlKey, e.defaultPrevented]));
      return true;`);
    const keys = (...values) => values.flatMap((v) => [{ type: 'keyDown', value: v }]).concat([...values].reverse().map((v) => ({ type: 'keyUp', value: v })));
    for (const combo of [['\uE035'], ['\uE009', 'r'], ['\uE009', '\uE008', 'R']]) {
      const r = await host.request('POST', `/session/${host.sessionId}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions: keys(...combo) }] });
      assert.equal(r.value, null, JSON.stringify(r.value));
    }
    await new Promise((r) => setTimeout(r, 1500));
    assert.deepEqual(await page(`return [window.__stillHere, window.stacks.length];`), [true, 4]);
    // the keys reached the page, which kept them from the web view
    const seen = await page(`return window.__keys.filter(([k]) => k === 'F5' || k.toLowerCase() === 'r');`);
    assert.deepEqual(seen, [['F5', false, true], ['r', true, true], ['R', true, true]]);

    // Ctrl with plus is the gap, and the view keeps its zoom
    const before = await page(`return [window.S().barGap, window.devicePixelRatio, window.innerWidth];`);
    const r = await host.request('POST', `/session/${host.sessionId}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions: keys('\uE009', '=') }] });
    assert.equal(r.value, null, JSON.stringify(r.value));
    await until(`return window.S().barGap === ${before[0] + 0.25};`, 'Ctrl+= did not widen the gap');
    await new Promise((ok) => setTimeout(ok, 500));
    assert.deepEqual((await page(`return [window.devicePixelRatio, window.innerWidth];`)), before.slice(1));
  });

  test('the window closes cleanly afterwards, without asking', async () => {
    const status = await host.closeWindow();
    assert.deepEqual(status, { code: 0, signal: null });
    host = null;
  });
});
