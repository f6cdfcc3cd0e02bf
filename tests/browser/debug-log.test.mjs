// The debug log: what becomes a line, the ring the export writes against the
// panel that keeps everything, Ctrl+Shift+L, and the export with and without
// the host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { useBrowser, withPage, openPage, screenshot } from './harness.mjs';

const env = useBrowser();

const LINE = /^\[\d\d:\d\d:\d\d\.\d{3}\] /;
const FILE_NAME = /^Tarnwell_debug_\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.txt$/;

// The panel's lines as [class, text without the time stamp].
function panelLines(page) {
  return page.$$eval('#tw-debug-panel > div', (els) => els.map((e) => [e.className, e.textContent.replace(/^\[[^\]]*\] /, '')]));
}

const lastLine = async (page) => (await panelLines(page)).at(-1);

async function exportedText(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => window.twExportLogs())]);
  const text = await readFile(await download.path(), 'utf8');
  return { name: download.suggestedFilename(), text };
}

test('the logger starts before the application script and probes the environment at DOMContentLoaded', async () => {
  await withPage(env, {}, async ({ page }) => {
    const lines = await panelLines(page);
    assert.deepEqual(lines[0], ['tw-log-info', 'Tarnwell debug logger started']);
    const probes = lines.filter(([, t]) => /^(window\.__HOST__|WebGL|roundRect|Platform)/.test(t));
    assert.deepEqual(probes.slice(0, 6).map(([, t]) => t), [
      'window.__HOST__: NO ✗', 'window.__HOST__.dialog: NO ✗', 'window.__HOST__.dialog.save: NO ✗',
      'window.__HOST__.fs: NO ✗', 'window.__HOST__.fs.writeFile: NO ✗', 'window.__HOST__.window: NO ✗',
    ]);
    assert.deepEqual(probes.slice(6, 8).map(([, t]) => t), ['WebGL: WebGL2 ✓', 'roundRect: native ✓']);
    const platform = await page.evaluate(() => `Platform: ${navigator.platform} / ${navigator.userAgent.slice(0, 60)}`);
    assert.equal(probes[8][1], platform);
    assert.ok(probes.every(([cls]) => cls === 'tw-log-info'));
    assert.equal(await page.locator('#tw-debug-panel').isVisible(), false);
  });
});

test('with the host global the probes say which services are there and list its members', async () => {
  const host = { content: 'window.__HOST__ = { core: {}, dialog: { save() {} }, fs: {}, path: {} };' };
  await withPage(env, { initScript: host }, async ({ page }) => {
    const texts = (await panelLines(page)).map(([, t]) => t).filter((t) => t.startsWith('window.__HOST__'));
    assert.deepEqual(texts, [
      'window.__HOST__: YES ✓', 'window.__HOST__.dialog: YES ✓', 'window.__HOST__.dialog.save: YES ✓',
      'window.__HOST__.fs: YES ✓', 'window.__HOST__.fs.writeFile: NO ✗', 'window.__HOST__.window: NO ✗',
      'window.__HOST__ members: core, dialog, fs, path',
    ]);
  });
});

test('console output becomes lines of its type, and the replaced functions still print', async () => {
  await withPage(env, {}, async ({ page }) => {
    const printed = [];
    page.on('console', (m) => printed.push([m.type(), m.text()]));
    const cases = [
      ['info', ['a', 5], 'tw-log-info', 'a 5', 'log'],
      ['log', [{ kiln: 1 }], 'tw-log-msg', '[object Object]', null],
      ['warn', ['wet', 'spot', null], 'tw-log-warn', 'wet spot null', 'warning'],
      ['error', ['failed:', 'forbidden path: /x'], 'tw-log-error', 'failed: forbidden path: /x', 'error'],
    ];
    for (const [fn, args, cls, text, printedAs] of cases) {
      await page.evaluate(([f, a]) => console[f](...a), [fn, args]);
      assert.deepEqual(await lastLine(page), [cls, text], fn);
      if (!printedAs) continue; // the console shows an object its own way
      for (let i = 0; i < 50 && !printed.some(([, t]) => t === text); i++) await new Promise((r) => setTimeout(r, 100));
      assert.deepEqual(printed.find(([, t]) => t === text), [printedAs, text], `${fn} was not printed through the console`);
    }
  });
});

test('301 lines: the export holds the last 300, the panel keeps all 301', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(() => { for (let i = 1; i <= 301; i++) console.log('line ' + i); });
    const { name, text } = await exportedText(page);
    assert.match(name, FILE_NAME);
    const lines = text.split('\n');
    assert.equal(lines.length, 300);
    assert.ok(lines.every((l) => LINE.test(l)), 'a line without its time stamp');
    assert.deepEqual([lines[0].replace(LINE, ''), lines[299].replace(LINE, '')], ['line 2', 'line 301']);
    const panel = (await panelLines(page)).filter(([, t]) => /^line \d+$/.test(t));
    assert.equal(panel.length, 301);
    assert.deepEqual([panel[0][1], panel[300][1]], ['line 1', 'line 301']);
  });
});

test('an error thrown in a handler and an unhandled rejection are logged, and the panel stays hidden', async () => {
  const session = await openPage(env, {});
  const { page } = session;
  try {
    // A handler from a script of the page itself, so the error has a file and line.
    await page.evaluate(async () => {
      const code = [
        'const b = document.createElement("button");',
        'b.id = "boom";',
        'b.addEventListener("click", () => { throw new Error("wet timber"); });',
        'document.body.appendChild(b);',
      ].join('\n');
      const script = document.createElement('script');
      script.src = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
      await new Promise((ok) => { script.onload = ok; document.body.appendChild(script); });
      document.getElementById('boom').click();
      Promise.reject(new Error('no reply'));
    });
    await page.waitForFunction(() => document.getElementById('tw-debug-panel').textContent.includes('PROMISE REJECT'));
    const lines = (await panelLines(page)).filter(([cls]) => cls === 'tw-log-error').map(([, t]) => t);
    assert.equal(lines.length, 2);
    assert.match(lines[0], /^UNCAUGHT: Uncaught Error: wet timber @ blob:http:\/\/127\.0\.0\.1:\d+\/[0-9a-f-]+:3$/);
    assert.equal(lines[1], 'PROMISE REJECT: Error: no reply');
    assert.equal(await page.locator('#tw-debug-panel').isVisible(), false);
    assert.equal(await page.locator('#tw-debug-toggle').isVisible(), false);
  } finally {
    await session.context.close();
  }
  // the page itself saw both as uncaught, as it should
  assert.equal(session.pageErrors.length, 2);
});

test('clicks on button-like controls are logged by the nearest such element and its label; sliders by value', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.evaluate(() => {
      const add = (html) => {
        const holder = document.createElement('div');
        holder.style.cssText = 'position:fixed;left:0;top:300px;z-index:200000;background:#000';
        holder.innerHTML = html;
        document.body.appendChild(holder);
      };
      add('<button id="tIcon" type="button"><span class="ico">⚙</span>   Dry  settings   </button>' +
        '<button class="blank-btn other" type="button"></button>' +
        '<div role="button" id="roleBtn">A role button with a label that runs well past forty characters</div>' +
        '<span id="plain">not a control</span>');
    });
    const cases = [
      ['#tIcon .ico', 'CLICK: #tIcon "⚙   Dry  settings"'],
      ['.blank-btn', 'CLICK: button "blank-btn"'],
      ['#roleBtn', 'CLICK: #roleBtn "A role button with a label that runs wel"'],
    ];
    for (const [sel, text] of cases) {
      await page.click(sel);
      assert.deepEqual(await lastLine(page), ['tw-log-msg', text], sel);
    }
    const before = (await panelLines(page)).length;
    await page.click('#plain');
    assert.equal((await panelLines(page)).length, before, 'a click on plain text was logged');

    await page.click('#btnSettings');
    assert.deepEqual(await lastLine(page), ['tw-log-msg', 'CLICK: #btnSettings "⚙ Settings"']);
    await page.locator('#sGap').fill('0.5');
    assert.deepEqual(await lastLine(page), ['tw-log-msg', 'SLIDER: #sGap = 0.50']);
    await page.locator('#sGap').fill('1.25');
    assert.deepEqual(await lastLine(page), ['tw-log-msg', 'SLIDER: #sGap = 1.25']);
  });
});

test('Ctrl+Shift+L shows the panel and its button, then hides both; the button itself hides only the panel', async () => {
  await withPage(env, {}, async ({ page }) => {
    const shown = async () => [await page.locator('#tw-debug-panel').isVisible(), await page.locator('#tw-debug-toggle').isVisible()];
    assert.deepEqual(await shown(), [false, false]);
    await page.keyboard.press('Control+Shift+L');
    assert.deepEqual(await shown(), [true, true]);
    const look = await page.evaluate(() => {
      const cs = getComputedStyle(document.getElementById('tw-debug-panel'));
      const r = document.getElementById('tw-debug-panel').getBoundingClientRect();
      return [cs.zIndex, r.width, r.height, Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
    });
    assert.deepEqual(look, ['99999', 700, 320, 640, 400]);
    await screenshot(page, 'debug-panel');
    await page.keyboard.press('Control+Shift+L');
    assert.deepEqual(await shown(), [false, false]);
    await page.keyboard.press('Control+Shift+L');
    await page.click('#tw-debug-toggle');
    assert.deepEqual(await shown(), [false, true]);
    await page.click('#tw-debug-toggle');
    assert.deepEqual(await shown(), [true, true]);
  });
});

test('Ctrl+Shift+L works with the focus in a stack name or notes field, and types nothing there', async () => {
  await withPage(env, {}, async ({ page }) => {
    await page.keyboard.press('Control+d');
    await page.click('#emptyDemoBtn');
    await page.waitForFunction(() => window.S().data.length === 480);
    const shown = async () => [await page.locator('#tw-debug-panel').isVisible(), await page.locator('#tw-debug-toggle').isVisible()];
    for (const field of ['#stackList [data-stack-name]', '.st-notes']) {
      const el = page.locator(field).first();
      await el.click();
      const text = await el.inputValue();
      await page.keyboard.press('Control+Shift+L');
      assert.deepEqual(await shown(), [true, true], field);
      await page.keyboard.press('Control+Shift+L');
      assert.deepEqual(await shown(), [false, false], field);
      assert.equal(await el.inputValue(), text, field);
      assert.equal(await page.evaluate(() => document.activeElement.matches('[data-stack-name], .st-notes')), true, field);
    }
  });
});

// The host's save dialog and text write, recording what they were given.
function savingHost(mode) {
  window.__saved = [];
  window.__HOST__ = {
    dialog: { save: async (opts) => { window.__saved.push(['dialog', opts]); return mode === 'cancel' ? null : '/home/op/Documents/log.txt'; } },
    fs: {
      writeTextFile: async (path, text) => {
        if (mode === 'fail') throw 'forbidden path: ' + path;
        window.__saved.push(['write', path, text]);
      },
    },
  };
}
const hostSaving = (mode) => ({ content: `(${savingHost})(${JSON.stringify(mode)})` });

test('in the desktop app the export goes through the host\'s save dialog; cancel writes nothing; a refused write downloads', async () => {
  await withPage(env, { initScript: hostSaving('ok') }, async ({ page }) => {
    await page.evaluate(() => console.log('kiln 3 done'));
    await page.evaluate(() => window.twExportLogs());
    await page.waitForFunction(() => window.__saved.length === 2);
    const [[, opts], [, path, text]] = await page.evaluate(() => window.__saved);
    assert.equal(opts.title, 'Save Debug Log');
    assert.match(opts.defaultPath, FILE_NAME);
    assert.deepEqual(opts.filters, [{ name: 'Text File', extensions: ['txt'] }]);
    assert.equal(path, '/home/op/Documents/log.txt');
    assert.match(text.split('\n').at(-1), /^\[\d\d:\d\d:\d\d\.\d{3}\] kiln 3 done$/);
  });
  await withPage(env, { initScript: hostSaving('cancel') }, async ({ page }) => {
    let downloaded = false;
    page.on('download', () => { downloaded = true; });
    await page.evaluate(() => window.twExportLogs());
    await page.waitForFunction(() => window.__saved.length === 1);
    await page.waitForTimeout(300);
    assert.equal(downloaded, false);
    assert.deepEqual(await page.evaluate(() => window.__saved.map((s) => s[0])), ['dialog']);
  });
  await withPage(env, { initScript: hostSaving('fail') }, async ({ page }) => {
    const { name, text } = await exportedText(page);
    assert.match(name, FILE_NAME);
    assert.match(text, /Tarnwell debug logger started/);
  });
});
