// Saves and opens in desktop mode, against a stand-in host global that records
// every call: the dialogs' options, what is written, cancel, failures and
// their fallbacks, and the saved-file toast that opens the file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, settledLook } from './harness.mjs';
import { settled, toastState, recordButtonTexts, buttonShowed, initScripts } from './workspace-state.mjs';

const env = useBrowser();
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };

// Installed before the page's scripts: a host whose answers the test sets in
// `__answers` and whose calls it reads from `__calls`.
function fakeHost() {
  const calls = [];
  const answers = { save: null, open: null, readText: '', failDialog: null, failWrite: null, failRead: null, download: { outcome: 'taken' } };
  window.__calls = calls;
  window.__answers = answers;
  const fail = (what) => { if (what) throw what; };
  // Like the desktop host, it tells the page what became of each download the
  // page starts; with `download` null it holds the verdict until the test
  // gives it (`__giveVerdict`).
  const tell = (d, verdict) => window.dispatchEvent(new CustomEvent('tarnwell-download', { detail: { ...d, ...verdict } }));
  window.__heldDownloads = [];
  window.__giveVerdict = (verdict) => { for (const d of window.__heldDownloads.splice(0)) tell(d, verdict); };
  document.addEventListener('click', (e) => {
    const a = e.target;
    if (!(a instanceof HTMLAnchorElement) || !a.hasAttribute('download')) return;
    const d = { url: a.href, name: a.download };
    if (answers.download) setTimeout(() => tell(d, answers.download), 0);
    else window.__heldDownloads.push(d);
  }, true);
  window.__HOST__ = {
    dialog: {
      save: async (o) => { calls.push(['save', o]); fail(answers.failDialog); return answers.save; },
      open: async (o) => { calls.push(['open', o]); fail(answers.failDialog); return answers.open; },
    },
    fs: {
      writeTextFile: async (p, t) => { calls.push(['writeTextFile', p, t]); fail(answers.failWrite); },
      writeFile: async (p, b) => { calls.push(['writeFile', p, { length: b.length, head: Array.from(b.slice(0, 8)), text: new TextDecoder().decode(b) }]); fail(answers.failWrite); },
      readTextFile: async (p) => { calls.push(['readTextFile', p]); fail(answers.failRead); return answers.readText; },
    },
    opener: { openPath: async (p) => { calls.push(['openPath', p]); } },
  };
}

async function withHost(fn) {
  await withPage(env, { localStorage: SETTLED, initScript: initScripts(fakeHost, recordButtonTexts) }, async (session) => {
    const { page } = session;
    session.downloads = [];
    session.warnings = [];
    page.on('download', (d) => session.downloads.push(d.suggestedFilename()));
    page.on('console', (m) => { if (m.type() === 'warning' || m.type() === 'error') session.warnings.push(m.text()); });
    await page.evaluate(() => document.getElementById('btnDemo').click());
    await page.waitForFunction(() => window._cellInstMesh && window._cellInstMesh.count === 480);
    await settled(page);
    await fn(session);
  });
}

// Runs in the page: as soon as the host was asked to write (the toast follows
// at once), what the toast and the save button show, then two clicks on the
// toast.
async function savedToastNow([buttonId, write]) {
  const title = document.getElementById('reportToastTitle');
  while (!window.__calls.some((c) => c[0] === write)) await new Promise((ok) => setTimeout(ok, 5));
  await new Promise((ok) => setTimeout(ok, 0));
  const btn = document.getElementById(buttonId);
  const area = document.getElementById('reportSaveToast');
  const seen = {
    button: [btn.textContent, btn.disabled],
    toast: { display: area.style.display, title: title.textContent, msg: document.getElementById('reportToastPath').textContent, cursor: area.style.cursor },
  };
  area.click();
  area.click();
  return seen;
}

const answer = (page, a) => page.evaluate((x) => Object.assign(window.__answers, x), a);
const calls = (page) => page.evaluate(() => window.__calls.splice(0));
const waitCall = (page, name) => page.waitForFunction((n) => window.__calls.some((c) => c[0] === n), name);
const caption = (page, id) => page.locator('#' + id).evaluate((b) => [b.textContent, b.disabled]);
const dated = (prefix, ext) => new RegExp(`^${prefix}_\\d{4}-\\d{2}-\\d{2}\\.${ext}$`);

test('project save: the dialog, the text written, "✓ Saved", and a toast that opens the file on every click', async () => {
  await withHost(async ({ page, downloads }) => {
    await answer(page, { save: '/home/op/Documents/North.trnwl' });
    await page.click('#btnSaveProject');
    // The result text lasts 2.5 s and the toast 5 s: both are read, and the
    // toast clicked twice, in one go in the page, so a slow test run cannot
    // outlast them.
    const shown = await page.evaluate(savedToastNow, ['btnSaveProject', 'writeTextFile']);
    assert.deepEqual(shown.button, ['✓ Saved', true]);
    assert.deepEqual(shown.toast, { display: 'flex', title: 'Saved', msg: 'File saved — click here to open it', cursor: 'pointer' });
    await waitCall(page, 'openPath');
    const [save, write, ...opened] = await calls(page);
    assert.deepEqual(opened, [['openPath', '/home/op/Documents/North.trnwl'], ['openPath', '/home/op/Documents/North.trnwl']]);
    assert.equal(save[0], 'save');
    assert.match(save[1].defaultPath, dated('Tarnwell_moisture_demo', 'trnwl'));
    assert.deepEqual({ ...save[1], defaultPath: 'x' }, {
      title: 'Save Tarnwell Project', defaultPath: 'x',
      filters: [{ name: 'Tarnwell Project', extensions: ['trnwl'] }, { name: 'JSON', extensions: ['json'] }],
    });
    assert.equal(write[1], '/home/op/Documents/North.trnwl');
    const file = JSON.parse(write[2]);
    assert.equal(file._format, 'trnwl');
    assert.equal(file.stacks[0].data.length, 480);
    // the caption comes back after 2.5 s
    await page.waitForFunction(() => document.getElementById('btnSaveProject').textContent === '💾 Save');
    assert.deepEqual(await caption(page, 'btnSaveProject'), ['💾 Save', false]);

    // a second save replaces the toast: a click opens the second file
    await answer(page, { save: '/home/op/Desktop/South.trnwl' });
    await page.click('#btnSaveProject');
    await page.evaluate(savedToastNow, ['btnSaveProject', 'writeTextFile']);
    await waitCall(page, 'openPath');
    assert.deepEqual((await calls(page)).filter((c) => c[0] === 'openPath'), [['openPath', '/home/op/Desktop/South.trnwl'], ['openPath', '/home/op/Desktop/South.trnwl']]);
    // the next plain message takes the click action away
    const after = await page.evaluate(() => {
      window.showAppToast('Something else');
      const area = document.getElementById('reportSaveToast');
      area.click();
      return [area.style.cursor, area.onclick];
    });
    assert.deepEqual(after, ['default', null]);
    await page.waitForTimeout(200);
    assert.deepEqual(await calls(page), []);
    assert.deepEqual(downloads, []);
  });
});

test('project save: cancel writes nothing and gives the button back; a failed write falls back to a download', async () => {
  await withHost(async ({ page, downloads, warnings }) => {
    await answer(page, { save: null });
    await page.click('#btnSaveProject');
    await page.waitForFunction(() => document.getElementById('btnSaveProject').textContent === '💾 Save' && window.__calls.length === 1);
    assert.deepEqual((await calls(page)).map((c) => c[0]), ['save']);
    assert.deepEqual(await caption(page, 'btnSaveProject'), ['💾 Save', false]);
    assert.equal((await toastState(page)).display, 'none');

    await answer(page, { save: '/home/op/Documents/p.trnwl', failWrite: 'forbidden path: /home/op/Documents/p.trnwl' });
    await page.click('#btnSaveProject');
    await buttonShowed(page, 'btnSaveProject', '✓ Downloaded');
    assert.deepEqual((await calls(page)).map((c) => c[0]), ['save', 'writeTextFile']);
    await page.waitForFunction(() => true);
    assert.equal(downloads.length, 1);
    assert.match(downloads[0], dated('Tarnwell_moisture_demo', 'trnwl'));
    assert.ok(warnings.some((w) => w.includes('forbidden path: /home/op/Documents/p.trnwl')), warnings.join('\n'));
    assert.equal((await toastState(page)).display, 'none', 'no saved-file toast for a download');
  });
});

test('a host with a dialog but no file service is not desktop mode: saves are downloads', async () => {
  await withHost(async ({ page, downloads }) => {
    await page.evaluate(() => { delete window.__HOST__.fs; });
    await answer(page, { save: '/home/op/Documents/x' });
    await page.click('#btnSaveProject');
    await buttonShowed(page, 'btnSaveProject', '✓ Downloaded');
    await page.click('#btnCSV');
    await buttonShowed(page, 'btnCSV', '✓ Downloaded');
    assert.deepEqual(await calls(page), []);
    await page.waitForFunction(() => true);
    assert.equal(downloads.length, 2);
  });
});

test('project open through the host: the open dialog, the read, the file\'s base name; a failed read falls back to the file input', async () => {
  await withHost(async ({ page, warnings }) => {
    const text = await page.evaluate(() => {
      const rec = JSON.parse(JSON.stringify({ _format: 'trnwl', stacks: [{ name: 'From host', data: [11, 12, 13] }] }));
      return JSON.stringify(rec);
    });
    const logs = [];
    page.on('console', (m) => logs.push(m.text()));
    await answer(page, { open: 'C:\\Users\\op\\Documents\\North.trnwl', readText: text });
    await page.click('#btnLoadProject');
    await page.click('#projectOpenConfirm >> text=Open Anyway');
    await page.waitForFunction(() => window.S().name === 'From host');
    const c = await calls(page);
    assert.deepEqual(c, [
      ['open', { title: 'Open Tarnwell Project', multiple: false, filters: [{ name: 'Tarnwell Project', extensions: ['trnwl', 'json'] }] }],
      ['readTextFile', 'C:\\Users\\op\\Documents\\North.trnwl'],
    ]);
    assert.ok(logs.includes('Project loaded: North.trnwl — 1 stacks, 1 kiln(s)'), logs.join('\n'));

    // cancel: nothing at all
    await answer(page, { open: null });
    await page.click('#btnLoadProject');
    await page.click('#projectOpenConfirm >> text=Open Anyway');
    await page.waitForFunction(() => window.__calls.length === 1);
    assert.deepEqual((await calls(page)).map((x) => x[0]), ['open']);

    await answer(page, { open: '/home/op/Documents/gone.trnwl', failRead: 'No such file or directory (os error 2)' });
    await page.click('#btnLoadProject');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#projectOpenConfirm >> text=Open Anyway')]);
    assert.ok(chooser);
    assert.ok(warnings.some((w) => w.includes('No such file or directory')), warnings.join('\n'));
  });
});

test('PNG through the host: the picture\'s bytes written, or the error on the button and no download', async () => {
  await withHost(async ({ page, downloads, warnings }) => {
    await answer(page, { save: '/home/op/Pictures/view.png' });
    await page.click('#btnPNG');
    const shown = await page.evaluate(savedToastNow, ['btnPNG', 'writeFile']);
    assert.deepEqual(shown.button, ['✓ Saved', true]);
    assert.equal(shown.toast.title, 'Saved');
    await waitCall(page, 'openPath');
    const [save, write, opened] = await calls(page);
    assert.deepEqual(opened, ['openPath', '/home/op/Pictures/view.png']);
    assert.equal(save[1].title, 'Save PNG Export');
    assert.deepEqual(save[1].filters, [{ name: 'PNG Image', extensions: ['png'] }]);
    assert.match(save[1].defaultPath, dated('Tarnwell_moisture_demo', 'png'));
    assert.equal(write[1], '/home/op/Pictures/view.png');
    assert.deepEqual(write[2].head, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    await page.waitForFunction(() => document.getElementById('btnPNG').textContent === '↓ PNG');

    const err = 'forbidden path: /home/op/Pictures/view.png';
    await answer(page, { failWrite: err });
    await page.click('#btnPNG');
    await buttonShowed(page, 'btnPNG', '✗ ' + err.slice(0, 30));
    assert.ok(warnings.some((w) => w.startsWith('PNG export error:') && w.includes(err)), warnings.join('\n'));
    await page.waitForTimeout(300);
    assert.deepEqual(downloads, []);
  });
});

test('CSV through the host: the text written as UTF-8; a failed dialog falls back to a download', async () => {
  await withHost(async ({ page, downloads }) => {
    await page.evaluate(() => { window.S().name = 'Сушка, "north"'; });
    await answer(page, { save: '/home/op/Documents/k.csv' });
    await page.click('#btnCSV');
    const shown = await page.evaluate(savedToastNow, ['btnCSV', 'writeFile']);
    assert.deepEqual(shown.button, ['✓ Saved', true]);
    const [save, write] = await calls(page);
    assert.equal(save[1].title, 'Save CSV Export');
    assert.deepEqual(save[1].filters, [{ name: 'CSV Spreadsheet', extensions: ['csv'] }]);
    assert.match(save[1].defaultPath, dated('Tarnwell_________north_', 'csv'));
    const lines = write[2].text.split('\n');
    assert.equal(lines[0], 'layer,row,position,pos_name,index,value,pct_scale');
    assert.equal(lines.length, 482);
    await page.waitForFunction(() => document.getElementById('btnCSV').textContent === '↓ CSV');

    await answer(page, { failDialog: 'dialog failed' });
    await page.click('#btnCSV');
    await buttonShowed(page, 'btnCSV', '✓ Downloaded');
    await page.waitForFunction(() => true);
    assert.equal(downloads.length, 1);
  });
});

// The result text of a save in the feedback colours, read as shown: the
// pointer is still over the button the user clicked, so the theme's hover
// look must not take it over; when the text goes, the button's own look
// comes back.
const OK = 'rgb(74, 222, 128)';
const ERR = 'rgb(248, 113, 113)';
const RESULT_COLOURS = [
  { button: 'btnSaveProject', answers: { save: '/home/op/Documents/North.trnwl' }, text: '✓ Saved', color: OK },
  { button: 'btnPNG', answers: { save: '/home/op/Pictures/view.png' }, text: '✓ Saved', color: OK },
  { button: 'btnCSV', answers: { save: '/home/op/Documents/k.csv' }, text: '✓ Saved', color: OK },
  { button: 'btnCSV', answers: { save: null, failDialog: 'dialog failed' }, text: '✓ Downloaded', color: OK },
  { button: 'btnPNG', answers: { save: '/home/op/Pictures/view.png', failWrite: 'forbidden path: /home/op/Pictures/view.png' },
    text: '✗ forbidden path: /home/op/Pictu', color: ERR },
];

test('a save\'s result text shows in the success or error colour, under the pointer too, then the button\'s own look', async () => {
  await withHost(async ({ page }) => {
    for (const c of RESULT_COLOURS) {
      await answer(page, { failDialog: null, failWrite: null, ...c.answers });
      const caption = await page.locator('#' + c.button).textContent();
      await page.click('#' + c.button);
      assert.equal(await buttonShowed(page, c.button, c.text), c.color, `${c.button} "${c.text}"`);
      await page.waitForFunction(([id, t]) => document.getElementById(id).textContent === t, [c.button, caption]);
      await page.mouse.move(640, 400);
      assert.deepEqual(await page.evaluate(settledLook, ['#' + c.button, ['color']]), { color: 'rgb(100, 116, 139)' }, `${c.button} after "${c.text}"`);
    }
  });
});

// The fallback download: the desktop host may refuse it (no Downloads folder
// permitted), so in desktop mode the page reports the download only when the
// host has said it took it, and shows the host's reason when it refused. A
// plain browser says nothing of a download: there nothing waits.
const FALLBACK_VERDICTS = [
  { button: 'btnSaveProject', verdict: { outcome: 'taken', name: 'Tarnwell_x (1).trnwl' }, text: '✓ Downloaded', color: OK },
  { button: 'btnSaveProject', verdict: { outcome: 'refused', reason: 'No Downloads folder to save in' },
    text: '✗ No Downloads folder to save in', color: ERR, error: 'Project download refused: No Downloads folder to save in' },
  { button: 'btnCSV', verdict: { outcome: 'refused', reason: 'Cannot create the download: Read-only file system' },
    text: '✗ Cannot create the download: Re', color: ERR, error: 'CSV download refused: Cannot create the download: Read-only file system' },
];

test('the download fallback waits for the desktop host\'s verdict and shows a refusal; without a host nothing waits', async () => {
  await withHost(async ({ page, downloads, warnings }) => {
    for (const c of FALLBACK_VERDICTS) {
      const label = `${c.button} ${c.verdict.outcome}`;
      await page.waitForFunction((id) => !document.getElementById(id).disabled, c.button);
      await page.evaluate(() => window.__buttonTexts.splice(0));
      await answer(page, { save: '/home/op/Documents/x', failWrite: 'forbidden path: /home/op/Documents/x', download: null });
      await page.click('#' + c.button);
      await page.waitForFunction(() => window.__heldDownloads.length === 1);
      // The link was clicked: a page that did not wait would show its result already.
      const early = await page.evaluate((id) => window.__buttonTexts.filter(([b, t]) => b === id && t.startsWith('✓')), c.button);
      assert.deepEqual(early, [], `${label}: result shown before the host's verdict`);
      await page.evaluate((v) => window.__giveVerdict(v), c.verdict);
      assert.equal(await buttonShowed(page, c.button, c.text), c.color, label);
      const shown = await page.evaluate((id) => window.__buttonTexts.filter(([b, t]) => b === id && /^[✓✗]/.test(t)).map(([, t]) => t), c.button);
      assert.deepEqual(shown, [c.text], label);
      if (c.error) assert.ok(warnings.includes(c.error), `${label}: ${warnings.join('\n')}`);
    }
    assert.equal(downloads.length, FALLBACK_VERDICTS.length);
  });
  await withPage(env, { localStorage: SETTLED, initScript: initScripts(recordButtonTexts) }, async ({ page }) => {
    const downloads = [];
    page.on('download', (d) => downloads.push(d.suggestedFilename()));
    await page.evaluate(() => document.getElementById('btnDemo').click());
    await page.waitForFunction(() => window._cellInstMesh && window._cellInstMesh.count === 480);
    await settled(page);
    for (const button of ['btnSaveProject', 'btnCSV']) {
      await page.click('#' + button);
      assert.equal(await buttonShowed(page, button, '✓ Downloaded'), OK, button);
    }
    await page.waitForFunction(() => true);
    assert.equal(downloads.length, 2);
  });
});
