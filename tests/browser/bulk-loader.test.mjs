// The bulk loader: slots filled from the live stacks, from file inputs and
// drops, or from a folder through the host; refused files; the grid's size;
// and "Load All", which replaces the live kiln's stacks laid out as the grid.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, screenshot } from './harness.mjs';

const env = useBrowser();

const column = (n, base = 10) => Array.from({ length: n }, (_, i) => (base + (i % 11) * 0.5).toFixed(1)).join('\n') + '\n';
const COORDS = 'Layer,Row,Position,Value\n1,1,1,12.5\n1,1,2,13.1\n1,2,1,7.3\n2,1,2,19.6\n2,2,2,15\n3,1,1,14\n';
const NO_VALUE_COLUMN = 'Layer,Row,Position,Moisture Content\n1,1,1,12\n1,1,2,13\n1,2,1,14\n';
const HOSTILE = '<img src=x onerror="window.__pwned=1">';

async function settled(page) {
  await page.waitForFunction(() => window._cellInstMesh && !document.getElementById('loadingOverlay').classList.contains('show'), null, { timeout: 20000 });
}

async function loadIntoActive(page, name, text) {
  await page.setInputFiles('#csvFile', { name, mimeType: 'text/csv', buffer: Buffer.from(text) });
  await page.waitForFunction((n) => window.S().name === n, name.replace(/\.csv$/, ''));
  await settled(page);
}

const slotSel = (i) => `#blkGrid .blk-slot:nth-child(${i + 1})`;

function fillSlot(page, i, name, text) {
  return page.setInputFiles(`${slotSel(i)} input[type=file]`, { name, mimeType: 'text/csv', buffer: Buffer.from(text) });
}

function dropOnSlot(page, i, files) {
  return page.evaluate(({ sel, files }) => {
    const slot = document.querySelector(sel);
    const r = slot.getBoundingClientRect();
    const at = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    const dt = new DataTransfer();
    for (const [name, text] of files) dt.items.add(new File([text], name, { type: 'text/csv' }));
    const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt });
    at.dispatchEvent(over);
    const during = slot.classList.contains('drag-over');
    at.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
    return { during, prevented: over.defaultPrevented, after: slot.classList.contains('drag-over') };
  }, { sel: slotSel(i), files });
}

const slots = (page) => page.$$eval('#blkGrid .blk-slot', (els) => els.map((el) => ({
  n: el.querySelector('.blk-n').textContent,
  filled: el.classList.contains('has-file'),
  text: [...el.querySelectorAll('.blk-fname, .blk-fpts, .blk-fdrop, .blk-note')].map((e) => e.textContent),
})));

const status = (page) => page.locator('#blkStatus').textContent();

const toast = (page) => page.evaluate(() => ({
  shown: document.getElementById('reportSaveToast').style.display !== 'none',
  title: document.getElementById('reportToastTitle').textContent,
  text: document.getElementById('reportToastPath').textContent,
}));

async function setGrid(page, id, text) {
  await page.fill(id, text);
  await page.press(id, 'Enter');
  await page.locator(id).blur();
  return page.inputValue(id);
}

const liveStacks = (page) => page.evaluate(() => window.stacks.map((s) => ({
  id: s.id, name: s.name, color: s.color, notes: s.notes, n: s.data.length, counts: [s.nLayers, s.nRows, s.nPos],
  bars: [s.barL, s.barW, s.barH, s.barGap], at: [s.posX, s.posY, s.posZ], hidden: [...s.visibleLayers],
})));

test('opens with the loaded stacks in their slots; fills slots from file inputs and drops; refuses files it cannot use', async () => {
  await withPage(env, {}, async ({ page }) => {
    await loadIntoActive(page, 'west.csv', column(96));
    await page.evaluate(() => window.addStackInDir('right'));
    await page.evaluate(() => window.addStackInDir('right'));
    await loadIntoActive(page, `${HOSTILE}.csv`, column(48));

    await page.click('#btnBulkLoader');
    assert.equal(await page.locator('#bulkModal').isVisible(), true);
    assert.deepEqual([await page.inputValue('#blkCols'), await page.inputValue('#blkRows')], ['2', '6']);
    let s = await slots(page);
    assert.equal(s.length, 12);
    assert.deepEqual(s.slice(0, 3), [
      { n: '#1', filled: true, text: ['west', '✓ 96 values'] },
      { n: '#2', filled: false, text: ['Slot 2 — click to assign CSV'] },
      { n: '#3', filled: true, text: ['<img src=x onerror=...', '✓ 48 values'] },
    ]);
    assert.equal(await page.locator('#blkGrid img').count(), 0, 'names are text');
    assert.equal(await status(page), '2 of 12 slots assigned — click Load All to apply');

    await fillSlot(page, 1, 'Charge 7 — door side probe.CSV', COORDS);
    await page.waitForFunction(() => document.querySelectorAll('#blkGrid .has-file').length === 3);
    s = await slots(page);
    assert.deepEqual(s[1], { n: '#2', filled: true, text: ['Charge 7 — door sid...', '✓ 6 values · 3L × 2R × 2P'] });

    const drop = await dropOnSlot(page, 3, [['east.txt', column(20)], ['ignored.csv', column(5)]]);
    assert.deepEqual(drop, { during: true, prevented: true, after: false });
    await page.waitForFunction(() => document.querySelectorAll('#blkGrid .has-file').length === 4);
    assert.deepEqual((await slots(page))[3].text, ['east', '✓ 20 values']);
    assert.equal(await page.evaluate(() => window.bulkFiles.size), 4);

    // a header without a value column: its coordinates are never taken for readings
    await fillSlot(page, 4, 'probe5.csv', NO_VALUE_COLUMN);
    await page.waitForFunction(() => document.querySelector('#blkGrid .blk-slot:nth-child(5) .blk-note'));
    const refused = 'Not loaded: probe5.csv — its header names no value column (value, moisture, mc, reading, measurement or val)';
    assert.deepEqual((await slots(page))[4], { n: '#5', filled: false, text: ['Slot 5 — click to assign CSV', refused] });
    assert.deepEqual(await toast(page), { shown: true, title: 'Warning', text: refused });
    // on a filled slot it leaves the slot as it was
    await fillSlot(page, 3, 'probe6.csv', NO_VALUE_COLUMN);
    await page.waitForFunction((t) => document.getElementById('reportToastPath').textContent === t, refused.replace('probe5', 'probe6'));
    assert.deepEqual((await slots(page))[3].text, ['east', '✓ 20 values']);

    // nothing numeric: a warning, the slot unchanged
    await dropOnSlot(page, 1, [['blank.csv', 'Value\nn/a\n']]);
    await page.waitForFunction(() => document.getElementById('reportToastPath').textContent === 'No numeric data found in: blank.csv');
    assert.deepEqual((await slots(page))[1].text, ['Charge 7 — door sid...', '✓ 6 values · 3L × 2R × 2P']);

    // the remove button empties its slot only
    await page.click(`${slotSel(2)} .blk-del`);
    assert.deepEqual((await slots(page))[2], { n: '#3', filled: false, text: ['Slot 3 — click to assign CSV'] });
    assert.equal(await status(page), '3 of 12 slots assigned — click Load All to apply');
    await screenshot(page, 'bulk-loader-slots');

    // without the host: a folder needs the desktop app, a slot click opens the web view's chooser
    await page.click('#blkFolder');
    assert.deepEqual(await toast(page), { shown: true, title: 'Error', text: 'Folder loading requires the desktop app.' });
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(slotSel(7))]);
    await chooser.setFiles({ name: 'north.csv', mimeType: 'text/csv', buffer: Buffer.from(column(12)) });
    await page.waitForFunction(() => document.querySelectorAll('#blkGrid .has-file').length === 4);
    assert.deepEqual((await slots(page))[7].text, ['north', '✓ 12 values']);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });
});

test('a title line over one number per line loads as the plain list it is', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.click('#btnBulkLoader');
    const titled = 'Stack 7 readings\n' + column(40);
    const hashed = '# stack 3\r\n' + column(24, 12).replaceAll('\n', '\r\n');
    await fillSlot(page, 0, 'stack7.csv', titled);
    await dropOnSlot(page, 1, [['stack3.txt', hashed]]);
    // each slot is done once it is filled or carries a refusal note
    await page.waitForFunction(() => [...document.querySelectorAll('#blkGrid .blk-slot')].slice(0, 2)
      .every((el) => el.classList.contains('has-file') || el.querySelector('.blk-note')));
    assert.deepEqual((await slots(page)).slice(0, 2).map((x) => x.text), [['stack7', '✓ 40 values'], ['stack3', '✓ 24 values']]);
    assert.equal((await toast(page)).shown, false);

    await page.click('#blkApply');
    await settled(page);
    const readings = await page.evaluate(() => window.stacks.map((s) => [s.name, s.data]));
    const list = (text) => text.trim().split('\n').slice(1).map(Number);
    assert.deepEqual(readings, [['stack7', list(titled)], ['stack3', list(hashed.replaceAll('\r', ''))]]);
  });
});

test('Load All: one stack per filled slot laid out like the grid; an untouched stack comes back with its own counts, notes and look', async () => {
  await withPage(env, {}, async ({ page }) => {
    await loadIntoActive(page, 'kept.csv', column(60));
    await page.evaluate(() => {
      Object.assign(window.S(), { nRows: 4, nPos: 5, nLayers: 3, color: '#ec4899', notes: 'door side runs wet', barL: 20, barW: 5, barH: 1.5, barGap: 1, posX: 40 });
      window.S().visibleLayers.add(2);
      window.addStackInDir('back');
    });
    await loadIntoActive(page, 'second.csv', column(144));
    await page.click('#btnAnalyse');
    await page.waitForFunction(() => document.getElementById('analysisResults').childElementCount > 0);
    await page.keyboard.press(' ');
    assert.equal(await page.evaluate(() => window._isolatedStackId), 1);

    await page.click('#btnBulkLoader');
    // the second stack is replaced by a file; the first stays untouched
    await fillSlot(page, 1, 'b.csv', COORDS);
    await fillSlot(page, 4, 'c.csv', column(50));
    await page.waitForFunction(() => document.querySelectorAll('#blkGrid .has-file').length === 3);
    await page.click('#blkApply');
    assert.equal(await page.locator('#bulkModal').isVisible(), false);
    assert.equal(await page.locator('#loadingLabel').textContent(), 'LOADING');
    assert.deepEqual(await page.evaluate(() => [window.showIsolate, window._isolatedStackId]), [true, null]);
    await settled(page);

    const st = await liveStacks(page);
    assert.deepEqual(st, [
      { id: 0, name: 'kept', color: '#ec4899', notes: 'door side runs wet', n: 60, counts: [3, 4, 5], bars: [20, 5, 1.5, 1], at: [0, 0, 0], hidden: [2] },
      // coordinates from the file decide, the auto-fit setting notwithstanding
      { id: 1, name: 'b', color: '#3b82f6', notes: '', n: 6, counts: [3, 2, 2], bars: [24, 6, 1, 0.5], at: [10, 0, 0], hidden: [] },
      // no coordinates: the first new stack's rows and positions, bars fitted (50 / 20 = 2.5 → 3)
      { id: 2, name: 'c', color: '#10b981', notes: '', n: 50, counts: [3, 4, 5], bars: [24, 6, 1, 0.5], at: [0, 0, -56], hidden: [] },
    ]);
    assert.equal(await page.evaluate(() => window.activeStackId), 0);
    assert.deepEqual(await page.evaluate(() => [window.minT, window.maxT, document.getElementById('minT').value, document.getElementById('maxT').value]),
      [7, 20, '7', '20']);
    assert.deepEqual(await page.evaluate(() => ['sLay', 'nLayManual', 'sRow', 'nRowManual', 'sPos', 'nPosManual', 'sGap'].map((id) => document.getElementById(id).value)
      .concat(document.getElementById('vGap').textContent)), ['3', '3', '4', '4', '5', '5', '1', '1.00']);
    assert.equal(await page.evaluate(() => [window.smartFlags.size, window.smartActive, document.getElementById('analysisResults').childElementCount].join()), '0,false,0');
    assert.deepEqual(await page.locator('#stackList [data-stack-name]').evaluateAll((els) => els.map((e) => e.value)), ['kept', 'b', 'c']);
    assert.deepEqual(await page.locator('.st-notes').evaluateAll((els) => els.map((e) => e.value)), ['door side runs wet', '', '']);
    // the first stack's third bar stays hidden: 60 cells less its 20, plus 6 and 50
    assert.equal(await page.evaluate(() => window._cellInstMesh.count), 116);
    // the camera was fitted to the first stack at the build
    assert.deepEqual(await page.evaluate(() => [window.orb.px, window.orb.pz, window.autoCameraDone]), [0, 0, true]);
    await screenshot(page, 'bulk-loader-applied');

    // reopening refills from the stacks; what was assigned and not applied is gone
    await page.click('#btnBulkLoader');
    await fillSlot(page, 5, 'later.csv', column(30));
    await page.waitForFunction(() => document.querySelectorAll('#blkGrid .has-file').length === 4);
    await page.click('#blkClose');
    await page.click('#btnBulkLoader');
    assert.deepEqual((await slots(page)).filter((x) => x.filled).map((x) => x.n), ['#1', '#2', '#3']);
  });
});

test('the grid: typed sizes held to their limits, slots kept by index, hidden slots still count and still place; Clear, close and the backdrop', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.click('#btnBulkLoader');
    assert.equal(await status(page), 'Drop CSV files onto the slots below');
    await page.click('#blkApply');
    assert.deepEqual(await toast(page), { shown: true, title: 'Warning', text: 'No files assigned yet.' });
    assert.equal(await page.locator('#bulkModal').isVisible(), true);

    for (const [typed, want] of [['0', '2'], ['11', '10'], ['-3', '1'], ['2.7', '2']]) {
      assert.equal(await setGrid(page, '#blkCols', typed), want, `cols ${typed}`);
    }
    assert.equal(await setGrid(page, '#blkRows', '25'), '20');
    assert.equal(await setGrid(page, '#blkRows', '6'), '6');
    await fillSlot(page, 0, 'a.csv', column(48));
    await fillSlot(page, 11, 'l.csv', column(48));
    await page.waitForFunction(() => document.querySelectorAll('#blkGrid .has-file').length === 2);

    // three columns: slot 12 moves to row 4, column 3
    await setGrid(page, '#blkCols', '3');
    const cols = await page.evaluate(() => getComputedStyle(document.getElementById('blkGrid')).gridTemplateColumns.split(' ').length);
    assert.equal(cols, 3);
    assert.equal((await slots(page)).length, 18);
    assert.deepEqual((await slots(page)).filter((x) => x.filled).map((x) => x.n), ['#1', '#12']);
    // shrunk below slot 12: hidden, still filled, still counted
    await setGrid(page, '#blkRows', '2');
    assert.equal((await slots(page)).length, 6);
    assert.equal(await status(page), '2 of 6 slots assigned — click Load All to apply');

    // clicks inside the panel stay there; the backdrop closes
    await page.click('#blkStatus');
    assert.equal(await page.locator('#bulkModal').isVisible(), true);
    await page.mouse.click(5, 400);
    assert.equal(await page.locator('#bulkModal').isVisible(), false);
    // closing kept the slots until the next opening; apply places slot 12 by its index
    await page.evaluate(() => { window.bulkApply(); });
    await settled(page);
    assert.deepEqual((await liveStacks(page)).map((s) => [s.name, s.at]), [['a', [0, 0, 0]], ['l', [20, 0, -84]]]);

    await page.click('#btnBulkLoader');
    await page.click('#blkClear');
    assert.deepEqual((await slots(page)).filter((x) => x.filled), []);
    assert.equal(await status(page), 'Drop CSV files onto the slots below');
    await page.click('#blkClose');
    assert.equal(await page.locator('#bulkModal').isVisible(), false);
    assert.equal((await liveStacks(page)).length, 2, 'Clear changes no stack');
  });
});

// A stand-in host in the page: a folder of files held in memory, each read
// answered when the test lets it go (or at once).
function fakeHost() {
  window.__calls = [];
  window.__gate = null;
  window.__files = {};
  const answer = async (path) => {
    if (window.__gate) await window.__gate.promise;
    if (!(path in window.__files)) throw new Error('not a file: ' + path);
    return window.__files[path];
  };
  window.__HOST__ = {
    dialog: {
      open: async (o) => { window.__calls.push(['open', o]); return window.__pick; },
    },
    fs: {
      readDir: async (p) => {
        window.__calls.push(['readDir', p]);
        return window.__listing;
      },
      readTextFile: (p) => { window.__calls.push(['read', p]); return answer(p); },
    },
  };
}

test('a folder through the host: natural order, rows raised, skips and refusals, the status line, the remembered folder', async () => {
  await withPage(env, { initScript: fakeHost }, async ({ page }) => {
    await page.evaluate(({ column, NO_VALUE_COLUMN }) => {
      const dir = '/home/op/Documents/charge 7';
      const names = Array.from({ length: 13 }, (_, i) => `stack${i + 1}.csv`);
      window.__listing = [...names, 'readme.md', 'empty.TXT', 'nocol.csv', 'sub.csv'].reverse().map((name) => ({ name }));
      for (const n of names) window.__files[`${dir}/${n}`] = column;
      window.__files[`${dir}/empty.TXT`] = 'nothing here\n';
      window.__files[`${dir}/nocol.csv`] = NO_VALUE_COLUMN;
      window.__pick = dir;
    }, { column: column(24), NO_VALUE_COLUMN });
    await page.click('#btnBulkLoader');
    await page.click('#blkFolder');
    await page.waitForFunction(() => document.getElementById('blkStatus').textContent.endsWith('loaded from folder · 3 skipped'));
    assert.equal(await status(page), '13 CSVs loaded from folder · 3 skipped');
    // 16 readings files for 2 columns: 8 rows
    assert.equal(await page.inputValue('#blkRows'), '8');
    const s = await slots(page);
    assert.equal(s.length, 16);
    // stack2 before stack10; the names sort as the user's collation does
    assert.deepEqual(s.filter((x) => x.filled).map((x) => x.text[0]), Array.from({ length: 13 }, (_, i) => `stack${i + 1}`));
    assert.deepEqual(s.slice(0, 3).map((x) => x.filled), [false, false, true]);
    assert.deepEqual(s[1].text, ['Slot 2 — click to assign CSV',
      'Not loaded: nocol.csv — its header names no value column (value, moisture, mc, reading, measurement or val)']);
    // a skipped file shows no toast
    assert.equal((await toast(page)).shown, false);
    const calls = await page.evaluate(() => window.__calls);
    assert.deepEqual(calls[0], ['open', { title: 'Select folder of CSV files', directory: true, multiple: false }]);
    assert.deepEqual(calls.filter(([k]) => k === 'read').slice(0, 4).map(([, p]) => p), [
      '/home/op/Documents/charge 7/empty.TXT', '/home/op/Documents/charge 7/nocol.csv',
      '/home/op/Documents/charge 7/stack1.csv', '/home/op/Documents/charge 7/stack2.csv']);
    assert.equal(await page.evaluate(() => localStorage.getItem('trnwl_bulk_folder')), '/home/op/Documents/charge 7');

    // the next dialog starts in the remembered folder; a cancel changes nothing
    await page.evaluate(() => { window.__pick = null; });
    await page.click('#blkFolder');
    await page.waitForFunction(() => window.__calls.filter(([k]) => k === 'open').length === 2);
    assert.equal((await page.evaluate(() => window.__calls.filter(([k]) => k === 'open')[1][1])).defaultPath, '/home/op/Documents/charge 7');
    assert.equal(await status(page), '13 CSVs loaded from folder · 3 skipped');

    // a folder without readings files leaves the slots as they were
    await page.evaluate(() => { window.__pick = '/home/op/Documents/none'; window.__listing = [{ name: 'a.md' }]; });
    await page.click('#blkFolder');
    await page.waitForFunction(() => document.getElementById('reportToastPath').textContent === 'No CSV files found in that folder.');
    assert.equal((await slots(page)).filter((x) => x.filled).length, 13);

    await page.click('#blkApply');
    await settled(page);
    const st = await liveStacks(page);
    assert.equal(st.length, 13);
    assert.deepEqual(st.slice(0, 3).map((x) => [x.id, x.name, x.at]), [[0, 'stack1', [0, 0, -28]], [1, 'stack2', [10, 0, -28]], [2, 'stack3', [0, 0, -56]]]);
    assert.deepEqual(st[12].at, [0, 0, -196]);
  });
});

test('a folder load stops filling slots once the loader is cleared, reopened or loads again; failures of the host give their messages', async () => {
  await withPage(env, { initScript: fakeHost }, async ({ page }) => {
    const start = (dir, n) => page.evaluate(({ dir, n, text }) => {
      let release;
      window.__gate = { promise: new Promise((r) => { release = r; }) };
      window.__release = release;
      window.__listing = Array.from({ length: n }, (_, i) => ({ name: `p${i + 1}.csv` }));
      for (let i = 0; i < n; i++) window.__files[`${dir}/p${i + 1}.csv`] = text;
      window.__pick = dir;
      document.getElementById('blkFolder').click();
    }, { dir, n, text: column(12) });
    const filled = async () => (await slots(page)).filter((x) => x.filled).length;
    await page.click('#btnBulkLoader');

    for (const interrupt of ['#blkClear', 'reopen', 'again']) {
      await start('/d/first', 4);
      await page.waitForFunction(() => document.getElementById('blkStatus').textContent === 'Loading 4 files…');
      if (interrupt === 'reopen') {
        await page.click('#blkClose');
        await page.click('#btnBulkLoader');
      } else if (interrupt === 'again') {
        const firstGate = await page.evaluateHandle(() => window.__release);
        await start('/d/second', 2);
        await page.evaluate((r) => r(), firstGate);
        await page.evaluate(() => window.__release());
        await page.waitForFunction(() => document.getElementById('blkStatus').textContent === '2 CSVs loaded from folder');
        assert.deepEqual((await slots(page)).filter((x) => x.filled).map((x) => x.text[0]), ['p1', 'p2']);
        continue;
      } else {
        await page.click(interrupt);
      }
      await page.evaluate(() => window.__release());
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await filled(), 0, `after ${interrupt}`);
      assert.equal(await status(page), 'Drop CSV files onto the slots below');
    }

    // the host's failures
    await page.evaluate(() => {
      window.__gate = null;
      window.__HOST__.dialog.open = async () => { throw 'dialog broke'; };
    });
    await page.click('#blkFolder');
    await page.waitForFunction(() => document.getElementById('reportToastPath').textContent === 'Could not open folder picker.');
    await page.evaluate(() => {
      window.__HOST__.dialog.open = async () => '/d/gone';
      window.__HOST__.fs.readDir = async () => { throw 'no such folder'; };
    });
    await page.click('#blkFolder');
    await page.waitForFunction(() => document.getElementById('reportToastPath').textContent === 'Could not read folder contents.');
    assert.equal(await filled(), 2, 'the slots stay as they were');
  });
});

test('a slot through the host\'s file dialog: the file read through the host, its folder remembered; a failed dialog falls back to the chooser', async () => {
  await withPage(env, { initScript: fakeHost, localStorage: { trnwl_bulk_folder: 'C:\\Kiln\\Old' } }, async ({ page }) => {
    await page.evaluate(({ text }) => {
      window.__files['C:\\Kiln\\Charge 9\\probe 4.TXT'] = text;
      window.__pick = 'C:\\Kiln\\Charge 9\\probe 4.TXT';
    }, { text: COORDS });
    await page.click('#btnBulkLoader');
    await page.click(slotSel(2));
    await page.waitForFunction(() => document.querySelectorAll('#blkGrid .has-file').length === 1);
    assert.deepEqual((await slots(page))[2].text, ['probe 4', '✓ 6 values · 3L × 2R × 2P']);
    const calls = await page.evaluate(() => window.__calls);
    assert.deepEqual(calls, [
      ['open', { multiple: false, filters: [{ name: 'CSV / Text', extensions: ['csv', 'txt'] }], defaultPath: 'C:\\Kiln\\Old' }],
      ['read', 'C:\\Kiln\\Charge 9\\probe 4.TXT'],
    ]);
    assert.equal(await page.evaluate(() => [window.bulkLastFolder, localStorage.getItem('trnwl_bulk_folder')].join('|')), 'C:\\Kiln\\Charge 9|C:\\Kiln\\Charge 9');

    await page.evaluate(() => { window.__HOST__.dialog.open = async () => { throw 'no dialog today'; }; });
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(slotSel(5))]);
    await chooser.setFiles({ name: 'fallback.csv', mimeType: 'text/csv', buffer: Buffer.from(column(9)) });
    await page.waitForFunction(() => document.querySelectorAll('#blkGrid .has-file').length === 2);
    assert.deepEqual((await slots(page))[5].text, ['fallback', '✓ 9 values']);
  });
});
