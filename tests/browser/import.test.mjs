// Loading readings files into a stack: the file input, a drop on the drop
// zone, the column picker, the warnings, the count notes and the demo data.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, screenshot } from './harness.mjs';

const env = useBrowser();

// Terms accepted and the first-run windows done, so nothing covers the page.
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };
const OPTS = { localStorage: SETTLED };

const HEADER_FILE = 'Layer,Row,Position,Value\n1,1,1,12.5\n1,1,2,13.1\n1,2,1,7.3\n2,1,2,19.6\n2,2,2,15\n3,1,1,14\n';
const HOSTILE_NAME = '<img src=x onerror="window.__pwned=1">.csv';

async function pick(page, name, text) {
  await page.setInputFiles('#csvFile', { name, mimeType: 'text/csv', buffer: Buffer.from(text, 'utf8') });
}

// A load's first rebuild can take several seconds on a busy machine.
async function untilCount(page, n) {
  await page.waitForFunction((k) => window.S().data.length === k, n, { timeout: 30000 });
}

// Waits until the element is the topmost thing at its centre (no splash or
// window over it). The splash goes 2.4 s after load, later on a busy machine.
async function uncovered(page, sel) {
  await page.waitForFunction((s) => {
    const el = document.querySelector(s);
    const r = el.getBoundingClientRect();
    const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return top && (top === el || el.contains(top));
  }, sel, { timeout: 15000 });
}

function stackState(page) {
  return page.evaluate(() => {
    const st = window.S();
    return { name: st.name, data: [...st.data], counts: [st.nLayers, st.nRows, st.nPos] };
  });
}

function toast(page) {
  return page.evaluate(() => ({
    shown: document.getElementById('reportSaveToast').style.display !== 'none',
    title: document.getElementById('reportToastTitle').textContent,
    text: document.getElementById('reportToastPath').textContent,
  }));
}

// A real drop: a DataTransfer holding a File, dispatched on whatever lies at
// the drop zone's centre (the transparent file input over it), as a drop with
// the pointer there would be.
function dropOnZone(page, name, text) {
  return page.evaluate(({ name, text }) => {
    const dz = document.getElementById('dz');
    const r = dz.getBoundingClientRect();
    const at = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    const dt = new DataTransfer();
    dt.items.add(new File([text], name, { type: 'text/csv' }));
    const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt });
    at.dispatchEvent(over);
    const during = { border: dz.style.borderColor, prevented: over.defaultPrevented };
    const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt });
    at.dispatchEvent(drop);
    return { during, dropPrevented: drop.defaultPrevented, after: dz.style.borderColor, target: at.id };
  }, { name, text });
}

test('the file input: a header file loads with its dimensions, name, colour range and badge as text; bad files warn and change nothing; a stray coordinate is capped', async () => {
  await withPage(env, OPTS, async ({ page, consoleErrors }) => {
    assert.equal(await page.locator('#fbadge').isVisible(), false);
    await pick(page, HOSTILE_NAME, HEADER_FILE);
    await untilCount(page, 6);
    const st = await stackState(page);
    assert.deepEqual(st.data, [12.5, 13.1, 7.3, 19.6, 15, 14]);
    // rows and positions from the file; bars fitted to 6 readings over 2 × 2 cells
    assert.deepEqual(st.counts, [2, 2, 2]);
    assert.equal(st.name, '<img src=x onerror="window.__pwned=1">');
    assert.deepEqual(await page.evaluate(() => [window.minT, window.maxT,
      document.getElementById('minT').value, document.getElementById('maxT').value]), [7, 20, '7', '20']);
    const badge = page.locator('#fbadge');
    assert.equal(await badge.isVisible(), true);
    assert.equal(await badge.textContent(), '<img src=x onerror="window.__pwned=1"> · 6 values loaded');
    assert.equal(await badge.evaluate((el) => el.children.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    // dimensions came from the file, so no rounding note
    assert.equal((await toast(page)).shown, false);
    assert.equal(await page.locator('#csvFile').inputValue(), '', 'the input is cleared so the same file can be chosen again');
    await pick(page, 'again.csv', HEADER_FILE.replace('14\n', '14\n3,1,2,16\n'));
    await untilCount(page, 7);
    assert.equal(await badge.textContent(), 'again · 7 values loaded');
    // an empty file and a file without numbers warn and leave the stack as it was
    const before = await stackState(page);
    const cases = [
      ['empty.csv', '', 'File appears to be empty.'],
      ['blank.csv', '\uFEFF \r\n\t\r\n', 'File appears to be empty.'],
      ['quoted.csv', 'Value\n"12"\n"13"\n', 'No numeric values found in file.'],
      ['dashes.txt', 'Value\nn/a\n-\n', 'No numeric values found in file.'],
    ];
    for (const [name, text, msg] of cases) {
      await page.evaluate(() => { document.getElementById('reportToastPath').textContent = ''; });
      await pick(page, name, text);
      await page.waitForFunction(() => document.getElementById('reportToastPath').textContent !== '', null, { timeout: 5000 });
      assert.deepEqual(await toast(page), { shown: true, title: 'Warning', text: msg }, name);
      assert.deepEqual(await stackState(page), before, name);
      assert.equal(await page.locator('#fbadge').textContent(), 'again · 7 values loaded', name);
    }
    // a stray coordinate is capped at what the controls offer, with a warning naming it
    await pick(page, 'stray.csv', 'Layer,Row,Position,Value\n1,1,1,12\n1,2,2,13\n1,999999,2,14\n');
    await untilCount(page, 3);
    const stray = await stackState(page);
    assert.deepEqual(stray.counts, [1, 50, 2]);
    assert.deepEqual(stray.data, [12, 13, 14]);
    assert.deepEqual(await toast(page), { shown: true, title: 'Warning',
      text: 'Row count 999999 in the file exceeds the maximum of 50 — capped at 50. All 3 readings are kept.' });
    assert.deepEqual(consoleErrors, []);
    await screenshot(page, 'import-header-file');
  });
});

test('a drop on the drop zone loads the first dropped file; a drop beside it opens nothing; the format hint toggles', async () => {
  await withPage(env, OPTS, async ({ page }) => {
    await uncovered(page, '#dz');
    const r = await dropOnZone(page, 'dropped.txt', '11,22,33  — row 1 (front)\n44\n55 wet\n');
    assert.equal(r.target, 'csvFile');
    assert.equal(r.during.prevented, true);
    assert.equal(r.during.border, 'rgb(200, 74, 10)');
    assert.equal(r.dropPrevented, true, 'the file input must not take the file as well');
    assert.equal(r.after, 'rgb(42, 42, 42)');
    await untilCount(page, 5);
    const st = await stackState(page);
    assert.deepEqual(st.data, [11, 22, 33, 44, 55]);
    assert.equal(st.name, 'dropped');
    // 5 readings over 8 × 6 cells: one bar and the rounding note
    assert.deepEqual(st.counts, [1, 8, 6]);
    assert.deepEqual(await toast(page), { shown: true, title: 'Success',
      text: '5 readings ÷ (8R × 6P) = 0.10 — rounded to 1L. Adjust rows/positions in Settings if needed.' });

    const beside = await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['1,2,3'], 'beside.csv'));
      const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt });
      document.getElementById('stackList').dispatchEvent(over);
      const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt });
      document.getElementById('stackList').dispatchEvent(drop);
      return { over: over.defaultPrevented, effect: dt.dropEffect, drop: drop.defaultPrevented };
    });
    assert.deepEqual(beside, { over: true, effect: 'none', drop: true });

    // the format hint opens and closes with its toggle
    const body = page.locator('#csvHintBody');
    const toggle = page.locator('#csvHintToggle');
    assert.equal(await body.isVisible(), false);
    assert.equal(await toggle.textContent(), '? CSV format');
    await uncovered(page, '#csvHintToggle');
    await toggle.click();
    assert.equal(await body.isVisible(), true);
    assert.equal(await toggle.textContent(), '▲ CSV format');
    assert.equal(await body.innerText(), 'Raw values in reading order:\nLayer 1 → Row 1: A B C D E F\n' +
      'Layer 1 → Row 2: A B C D E F … Row N\nLayer 2 → Row 1: A B C D E F\nOne value per line or comma-separated. No headers.');
    await toggle.click();
    assert.equal(await body.isVisible(), false);
    assert.equal(await toggle.textContent(), '? CSV format');
  });
});

test('a stack name half typed when a dropped file loads keeps its field, focus and text, and is committed as typed', async () => {
  await withPage(env, OPTS, async ({ page }) => {
    await page.evaluate(() => {
      window.stacks = [window.makeStack(0), window.makeStack(1)];
      window.setActiveStack(0);
    });
    await uncovered(page, '#dz');
    const field = page.locator('#stackList [data-stack-name="1"]');
    await field.click();
    await page.keyboard.press('Control+A');
    await field.pressSequentially('North ba');
    await page.evaluate(() => { document.activeElement.__typedIn = true; });

    // The load goes into the active first stack and rebuilds the list.
    await dropOnZone(page, 'kiln-a.csv', '12\n13\n14\n');
    await untilCount(page, 3);
    const during = await page.evaluate(() => {
      const el = document.activeElement;
      return {
        same: el.__typedIn === true,
        value: el.value,
        caret: [el.selectionStart, el.selectionEnd],
        names: window.stacks.map((s) => s.name),
        fields: [...document.querySelectorAll('#stackList [data-stack-name]')].map((f) => f.value),
        counts: [...document.querySelectorAll('#stackList .st-count')].map((c) => c.textContent),
        notes: document.querySelectorAll('#stackList .st-notes').length,
      };
    });
    assert.deepEqual(during, {
      same: true, value: 'North ba', caret: [8, 8],
      names: ['kiln-a', 'Stack 2'], fields: ['kiln-a', 'North ba'], counts: ['3pts', '—'], notes: 2,
    });

    // Typing goes on in the same field; leaving it commits the name as typed.
    await page.keyboard.type('y');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => window.stacks[1].name), 'North bay');
    await page.evaluate(() => window.renderStackManagerSidebar());
    assert.deepEqual(await page.$$eval('#stackList [data-stack-name]', (els) => els.map((f) => f.value)), ['kiln-a', 'North bay']);

    // The loaded stack's own field: the load names the stack after the file,
    // the field keeps what is typed, and Escape shows the name the stack now has.
    const own = page.locator('#stackList [data-stack-name="0"]');
    await own.click();
    await page.keyboard.press('Control+A');
    await own.pressSequentially('Dock');
    await dropOnZone(page, 'kiln-b.csv', '15\n16\n');
    await untilCount(page, 2);
    assert.deepEqual(await page.evaluate(() => [document.activeElement.value, window.stacks[0].name]), ['Dock', 'kiln-b']);
    await page.keyboard.press('Escape');
    assert.deepEqual([await own.inputValue(), await page.evaluate(() => window.stacks[0].name)], ['kiln-b', 'kiln-b']);

    // A rebuild after the stacks were replaced drops the field and its text:
    // the stack it named is gone, and nothing of it is committed.
    const gone = await page.evaluate(() => {
      const el = document.querySelector('#stackList [data-stack-name="1"]');
      el.focus();
      el.value = 'Half';
      const old = window.stacks[1];
      window.stacks = [window.makeStack(0)];
      window.renderStackManagerSidebar();
      return { old: old.name, rows: document.querySelectorAll('#stackList .st-row').length, focused: document.activeElement.hasAttribute('data-stack-name') };
    });
    assert.deepEqual(gone, { old: 'North bay', rows: 1, focused: false });
  });
});

const PICKER_FILE = 'Idx,<i>Probe A</i>,Temp\n1,12.5,120\n2,13.1,125\n3,14,130\n';

test('column picker: the suggested card, choosing another column, Cancel, the backdrop, and a header line only', async () => {
  await withPage(env, OPTS, async ({ page }) => {
    const modal = page.locator('#colPickerModal');
    assert.equal(await modal.isVisible(), false);
    await pick(page, 'probes.csv', PICKER_FILE);
    await modal.waitFor({ state: 'visible', timeout: 5000 });
    const cards = await page.$$eval('#colPickerCols .tw-col-card', (els) => els.map((el) => ({
      sel: el.classList.contains('tw-sel'),
      hdr: el.querySelector('.tw-col-hdr').textContent,
      markup: el.querySelector('.tw-col-hdr i') !== null,
      badge: el.querySelector('.tw-badge')?.textContent ?? null,
      range: el.querySelector('.tw-col-range').textContent,
      prev: el.querySelector('.tw-col-prev').textContent,
    })));
    assert.deepEqual(cards, [
      { sel: false, hdr: 'Idx', markup: false, badge: null, range: '1.00 – 3.00', prev: '1.00  ·  2.00  ·  3.00…' },
      { sel: true, hdr: '<i>Probe A</i> suggested', markup: false, badge: 'suggested', range: '12.50 – 14.00', prev: '12.50  ·  13.10  ·  14.00…' },
      { sel: false, hdr: 'Temp', markup: false, badge: null, range: '120.00 – 130.00', prev: '120.00  ·  125.00  ·  130.00…' },
    ]);
    await screenshot(page, 'import-column-picker');
    assert.deepEqual((await stackState(page)).data, [], 'nothing loads before a choice');

    await page.click('#colPickerCols .tw-col-card:nth-child(3)');
    assert.deepEqual(await page.$$eval('#colPickerCols .tw-col-card', (els) => els.map((el) => el.classList.contains('tw-sel'))),
      [false, false, true]);
    await page.click('#colPickerConfirm');
    await untilCount(page, 3);
    assert.equal(await modal.isVisible(), false);
    let st = await stackState(page);
    assert.deepEqual(st.data, [120, 125, 130]);
    assert.equal(st.name, 'probes');

    // Cancel: closed, nothing loaded, no message
    await page.evaluate(() => { document.getElementById('reportSaveToast').style.display = 'none'; });
    await pick(page, 'other.csv', PICKER_FILE);
    await modal.waitFor({ state: 'visible', timeout: 5000 });
    await page.click('#colPickerCancel');
    assert.equal(await modal.isVisible(), false);
    st = await stackState(page);
    assert.deepEqual([st.name, st.data], ['probes', [120, 125, 130]]);
    assert.equal((await toast(page)).shown, false);

    // the backdrop outside the panel cancels too; a click inside the panel does not
    await pick(page, 'other.csv', PICKER_FILE);
    await modal.waitFor({ state: 'visible', timeout: 5000 });
    await page.click('.tw-cp-text');
    assert.equal(await modal.isVisible(), true);
    await page.mouse.click(4, 4);
    assert.equal(await modal.isVisible(), false);
    assert.equal((await stackState(page)).name, 'probes');

    // a header line only: no card, Import does nothing, Cancel closes
    await pick(page, 'header-only.csv', 'Probe,Note\n');
    await modal.waitFor({ state: 'visible', timeout: 5000 });
    assert.equal(await page.locator('#colPickerCols .tw-col-card').count(), 0);
    await page.click('#colPickerConfirm');
    assert.equal(await modal.isVisible(), true);
    await page.click('#colPickerCancel');
    assert.equal(await modal.isVisible(), false);
    assert.equal((await stackState(page)).name, 'probes');
  });
});

test('demo data: 480 readings in 10 by 8 by 6, named moisture_demo, and a numbered name beside another demo stack', async () => {
  await withPage(env, OPTS, async ({ page }) => {
    const infos = [];
    // The debug log prints console.info through console.log, so take either.
    page.on('console', (m) => { if (m.type() === 'info' || m.type() === 'log') infos.push(m.text()); });
    await page.evaluate(() => { const st = window.S(); st.nRows = 3; st.nPos = 4; st.nLayers = 2; });
    // The button is hidden until Ctrl+D; its action is what is under test
    // here. The demo loads synchronously, within the click.
    await page.evaluate(() => document.getElementById('btnDemo').click());
    const st = await stackState(page);
    assert.deepEqual(st.counts, [10, 8, 6]);
    assert.equal(st.name, 'moisture_demo');
    assert.ok(st.data.every((v) => v >= 6 && v <= 32 && Math.round(v * 10) / 10 === v));
    assert.equal((await toast(page)).shown, false, 'the count fits: no rounding note');
    assert.equal(await page.locator('#fbadge').textContent(), 'moisture_demo · 480 values loaded');
    const lo = Math.floor(Math.min(...st.data));
    const hi = Math.ceil(Math.max(...st.data));
    assert.deepEqual(await page.evaluate(() => [window.minT, window.maxT]), [lo, hi]);
    assert.ok(infos.includes('Demo data loaded'));

    // again on the same stack: the name stays
    await page.evaluate(() => document.getElementById('btnDemo').click());
    assert.equal((await stackState(page)).name, 'moisture_demo');

    // into a second stack while the first holds the demo readings
    await page.evaluate(() => {
      window.stacks.push(window.makeStack(1));
      window.activeStackId = 1;
      document.getElementById('btnDemo').click();
    });
    assert.deepEqual(await page.evaluate(() => window.stacks.map((s) => [s.name, s.data.length])),
      [['moisture_demo', 480], ['moisture_demo_2', 480]]);
  });
});
