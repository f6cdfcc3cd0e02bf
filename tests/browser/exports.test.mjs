// PNG and CSV exports in a plain browser: downloads with their names, the CSV
// read back by a CSV parser, and the picture at twice the viewport's size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvParse } from 'd3-dsv';
import { useBrowser, withPage, SETTLED_STORAGE } from './harness.mjs';
import { settled, downloadOf, toastState, recordButtonTexts, buttonShowed } from './workspace-state.mjs';

const env = useBrowser();
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };

// Runs in the page: stacks with the given names, counts and readings, built
// into the scene unless `build` is false (a scene past 50,000 cells is too
// slow for software WebGL).
function setStacks(arg) {
  const { specs, build = true } = Array.isArray(arg) ? { specs: arg } : arg;
  window.stacks = specs.map((s, i) => {
    const st = window.makeStack(i);
    Object.assign(st, s);
    return st;
  });
  window.activeStackId = 0;
  window.minT = 0;
  window.maxT = 40;
  window.autoCameraDone = false;
  if (build) window.buildScene();
}

const pngSize = (bytes) => ({ width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) });
const date = (page) => page.evaluate(() => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
});

test('CSV of several stacks parses back with the right columns; names with "#", commas and quotes survive whole', async () => {
  await withPage(env, { localStorage: SETTLED, initScript: recordButtonTexts }, async ({ page }) => {
    const names = ['Kiln #3, "north" door', 'Empty', 'Сушка #2'];
    await page.evaluate(setStacks, [
      { name: names[0], nLayers: 2, nRows: 2, nPos: 2, data: [10, 11, 12, 13, 14, 15, 16, 17] },
      { name: names[1], data: [] },
      { name: names[2], nLayers: 1, nRows: 1, nPos: 13, data: Array.from({ length: 15 }, (_, i) => 20 + i / 8) },
    ]);
    await settled(page);
    const file = await downloadOf(page, '#btnCSV');
    assert.equal(file.name, `Tarnwell_all2stacks_${await date(page)}.csv`);
    await buttonShowed(page, 'btnCSV', '✓ Downloaded');
    assert.notEqual(file.bytes[0], 0xef, 'no byte-order mark');
    const rows = csvParse(file.text);
    assert.deepEqual(rows.columns, ['stack', 'layer', 'row', 'position', 'pos_name', 'index', 'value', 'pct_scale']);
    assert.equal(rows.length, 8 + 13);
    assert.deepEqual(rows[0], { stack: names[0], layer: '1', row: '1', position: '1', pos_name: 'A', index: '1', value: '10.0000', pct_scale: '25.0' });
    assert.deepEqual(rows[7], { stack: names[0], layer: '2', row: '2', position: '2', pos_name: 'B', index: '8', value: '17.0000', pct_scale: '42.5' });
    assert.deepEqual(rows[20], { stack: names[2], layer: '1', row: '1', position: '13', pos_name: '13', index: '21', value: '21.5000', pct_scale: '53.8' });
    assert.deepEqual([...new Set(rows.map((r) => r.stack))], [names[0], names[2]]);
    // the button comes back after its 2.5 s
    await page.waitForFunction(() => document.getElementById('btnCSV').textContent === '↓ CSV' && !document.getElementById('btnCSV').disabled);
  });
});

test('CSV of one stack: no stack column, a cleaned name; with no readings a warning and no file', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await page.click('#btnCSV');
    const t = await toastState(page);
    assert.deepEqual([t.title, t.msg], ['Warning', 'No data loaded.']);
    await page.evaluate(setStacks, [{ name: '../Kiln A/1 #x', nLayers: 1, nRows: 2, nPos: 3, data: [1, 2, 3, 4, 5] }]);
    await settled(page);
    const file = await downloadOf(page, '#btnCSV');
    assert.equal(file.name, `Tarnwell____Kiln_A_1__x_${await date(page)}.csv`);
    const rows = csvParse(file.text);
    assert.deepEqual(rows.columns, ['layer', 'row', 'position', 'pos_name', 'index', 'value', 'pct_scale']);
    assert.deepEqual(rows.map((r) => [r.row, r.position, r.pos_name, r.index]), [['1', '1', 'A', '1'], ['1', '2', 'B', '2'], ['1', '3', 'C', '3'], ['2', '1', 'A', '4'], ['2', '2', 'B', '5']]);
  });
});

test('a project of several megabytes with "#" in names and colours downloads whole', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    const big = Array.from({ length: 65000 }, (_, i) => 6 + (i % 2600) / 100);
    await page.evaluate(setStacks, { build: false, specs: [
      { name: 'Kiln #1 # north', notes: 'dried #2 <b>ok</b>', color: '#A855F7', nLayers: 50, nRows: 50, nPos: 26, data: big },
      { name: 'second #', data: big.slice(0, 100) },
    ] });
    await page.evaluate(() => { for (const k of window.kilns) k.name = 'Tab #1'; });
    const file = await downloadOf(page, '#btnSaveProject');
    assert.ok(file.bytes.length > 2e6, `${file.bytes.length} bytes`);
    const saved = JSON.parse(file.text);
    assert.equal(saved.stacks[0].name, 'Kiln #1 # north');
    assert.equal(saved.stacks[0].notes, 'dried #2 <b>ok</b>');
    assert.equal(saved.stacks[0].color, '#A855F7');
    assert.deepEqual(saved.stacks[0].data, big);
    assert.equal(saved._kilns[0].name, 'Tab #1');
    assert.equal(file.name.startsWith('Tarnwell_Kiln__1___north_'), true, file.name);
  });
});

for (const [scale, viewport] of [[1, { width: 1280, height: 800 }], [2, { width: 1280, height: 800 }]]) {
  test(`PNG at device pixel ratio ${scale}: twice the viewport's layout size times the ratio, named after the stack`, async () => {
    const session = await env.browser.newContext({ viewport, deviceScaleFactor: scale, acceptDownloads: true });
    try {
      const page = await session.newPage();
      const logs = [];
      page.on('console', (m) => logs.push(m.text()));
      await page.addInitScript((e) => { for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v); }, SETTLED);
      await page.goto(env.server.url, { waitUntil: 'load', timeout: 120000 });
      await page.evaluate(setStacks, [{ name: 'Kiln A/1', nLayers: 4, nRows: 4, nPos: 4, data: Array.from({ length: 64 }, (_, i) => 8 + (i % 24)) }]);
      await settled(page);
      // the status footer appears with the readings; the drawing buffer follows the smaller viewport
      await page.waitForFunction((d) => {
        const v = document.getElementById('vp');
        return window.renderer.domElement.width === v.clientWidth * d && window.renderer.domElement.height === v.clientHeight * d;
      }, scale);
      const vp = await page.evaluate(() => [document.getElementById('vp').clientWidth, document.getElementById('vp').clientHeight]);
      const before = await page.evaluate(() => [window.renderer.domElement.width, window.renderer.domElement.height, window.camera.aspect]);
      // software WebGL fills a picture of up to 20 million pixels slowly on a busy machine
      const file = await downloadOf(page, '#btnPNG', 120000);
      assert.equal(file.name, `Tarnwell_Kiln_A_1_${await date(page)}.png`);
      const size = pngSize(file.bytes);
      assert.deepEqual(size, { width: 2 * vp[0] * scale, height: 2 * vp[1] * scale });
      assert.ok(logs.includes(`PNG export: ${size.width}x${size.height}px`), logs.join('\n'));
      assert.deepEqual(await page.evaluate(() => [window.renderer.domElement.width, window.renderer.domElement.height, window.camera.aspect]), before,
        'the drawing buffer and the camera are back to the viewport');
      assert.equal(await page.locator('#btnPNG').textContent(), '↓ PNG', 'a download shows no result text');
      // the picture holds the scene, not an empty buffer: some pixels differ from the background
      const distinct = await page.evaluate(async (b64) => {
        const img = new Image();
        img.src = 'data:image/png;base64,' + b64;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = 200; c.height = 120;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0, 200, 120);
        const px = g.getImageData(0, 0, 200, 120).data;
        const seen = new Set();
        for (let i = 0; i < px.length; i += 4) seen.add((px[i] >> 4) * 256 + (px[i + 1] >> 4) * 16 + (px[i + 2] >> 4));
        return seen.size;
      }, file.bytes.toString('base64'));
      assert.ok(distinct > 20, `${distinct} colours in the picture`);
    } finally {
      await session.close();
    }
  });
}

test('PNG wider than WebGL allows: the console line gives the clamped size, which is the file\'s', async () => {
  const session = await env.browser.newContext({ viewport: { width: 2600, height: 700 }, deviceScaleFactor: 2, acceptDownloads: true });
  // A returning operator: terms accepted, so no gate or splash covers the buttons.
  await session.addInitScript((entries) => {
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    document.addEventListener('DOMContentLoaded', () => {
      const style = document.createElement('style');
      style.textContent = '#vcSplash { display: none !important; }';
      document.head.appendChild(style);
    });
  }, SETTLED_STORAGE);
  try {
    const page = await session.newPage();
    const logs = [];
    page.on('console', (m) => logs.push(m.text()));
    await page.goto(env.server.url, { waitUntil: 'load', timeout: 120000 });
    await page.evaluate(setStacks, [{ name: 'wide', data: [10, 20, 30] }]);
    await settled(page);
    const asked = await page.evaluate(() => 4 * document.getElementById('vp').clientWidth);
    const file = await downloadOf(page, '#btnPNG', 120000);
    const size = pngSize(file.bytes);
    assert.ok(asked > 8192 && size.width < asked, `asked ${asked}, got ${size.width}`);
    assert.ok(logs.includes(`PNG export: ${size.width}x${size.height}px`), logs.join('\n'));
  } finally {
    await session.close();
  }
});
