// The heatmap panel in the page: opened from a cell and from the H key,
// stepped by buttons and arrows, its statistics, tooltip and drawing, and a
// remembered bar after switching to a smaller stack.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { useBrowser, withPage, screenshot } from './harness.mjs';
import { pdfTextOf } from '../unit/pdf-tools.mjs';

const env = useBrowser();
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };

function readingsCsv(nL, nR, nP, value) {
  const lines = ['layer,row,position,value'];
  for (let l = 1; l <= nL; l++) for (let r = 1; r <= nR; r++) for (let p = 1; p <= nP; p++) lines.push(`${l},${r},${p},${value(l, r, p)}`);
  return Buffer.from(lines.join('\n') + '\n');
}

// 4 bars × 5 rows × 3 positions, reading 10 + l + r/10 + p/100 (11.11 … 14.53);
// the colour range becomes 11 to 15.
const FOUR_BARS = readingsCsv(4, 5, 3, (l, r, p) => (10 + l + r / 10 + p / 100).toFixed(2));

async function loadFile(page, name, buffer, cells) {
  await page.setInputFiles('#csvFile', { name, mimeType: 'text/csv', buffer });
  await page.waitForFunction((n) => window._cellInstMesh && window._cellInstMesh.count === n
    && !document.getElementById('loadingOverlay').classList.contains('show'), cells);
}

const header = (page) => page.evaluate(() => ({
  title: document.getElementById('heatPanelTitle').textContent,
  pills: [...document.querySelectorAll('#heatPanelStats .hstat')].map((p) => p.textContent),
  prev: [document.getElementById('hpPrev').disabled, document.getElementById('hpPrev').style.opacity],
  next: [document.getElementById('hpNext').disabled, document.getElementById('hpNext').style.opacity],
  open: document.getElementById('heatPanel').classList.contains('open') && document.getElementById('heatBackdrop').classList.contains('open'),
  layer: window.heatActiveLayer,
}));

// Waits for the drawing that follows an open (one animation frame later).
const drawn = (page, title) => page.waitForFunction((t) => document.getElementById('heatPanelTitle').textContent === t, title);

// Waits until a drawing asked for now has had its animation frame.
const frames = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

// Window coordinates of the centre of the heatmap cell of column c, line j.
async function cellPoint(page, c, j, dx = 0, dy = 0) {
  return page.evaluate(([c, j, dx, dy]) => {
    const canvas = document.getElementById('heatCanvas');
    const r = canvas.getBoundingClientRect();
    // Same sizes as the drawing: the area's inner size less the fixed bands.
    const wrap = document.getElementById('heatCanvasWrap');
    const R = window.nRows, P = window.nPos;
    const cellW = Math.max(44, Math.floor((wrap.clientWidth - 40 - 104 - 3 * (R - 1)) / R));
    const cellH = Math.max(32, Math.floor((wrap.clientHeight - 32 - 52 - 3 * (P - 1)) / P));
    return { x: r.left + 32 + c * (cellW + 3) + cellW / 2 + dx, y: r.top + 28 + j * (cellH + 3) + cellH / 2 + dy, cellW, cellH };
  }, [c, j, dx, dy]);
}

async function tipAt(page, c, j, dx = 0, dy = 0) {
  const pt = await cellPoint(page, c, j, dx, dy);
  await page.mouse.move(pt.x, pt.y);
  return page.evaluate(() => {
    const tip = document.getElementById('heatTip');
    return tip.style.display === 'block' ? tip.textContent : null;
  });
}

test('a click on a cell opens its bar; buttons and arrow keys step, H and Escape close and reopen', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await loadFile(page, 'four.csv', FOUR_BARS, 60);
    assert.equal(await page.locator('#heatPanel').isVisible(), false);
    assert.equal(await page.locator('#heatPanelTitle').textContent(), 'Layer 1 — 2D Heatmap');

    // A cell of bar 3 that the pointer reaches first along its ray.
    const target = await page.evaluate(() => {
      const THREE = window.THREE;
      const vp = document.getElementById('vp').getBoundingClientRect();
      const rc = new THREE.Raycaster();
      for (let i = 0; i < window._instanceMeta.length; i++) {
        const m = window._instanceMeta[i];
        if (m.layer !== 3) continue;
        const v = new THREE.Vector3(m.x, m.y, m.z).project(window.camera);
        rc.setFromCamera(new THREE.Vector2(v.x, v.y), window.camera);
        const hit = rc.intersectObject(window._cellInstMesh, false)[0];
        if (hit && hit.instanceId === i) return { x: vp.left + (v.x + 1) / 2 * vp.width, y: vp.top + (1 - v.y) / 2 * vp.height };
      }
      return null;
    });
    assert.ok(target, 'a cell of bar 3 is in view');
    await page.mouse.click(target.x, target.y);
    await drawn(page, 'L3 of 4  ·  middle');
    let h = await header(page);
    assert.deepEqual([h.open, h.layer, h.prev, h.next], [true, 2, [false, '1'], [false, '1']]);
    await screenshot(page, 'heatmap-bar3');

    await page.click('#hpNext');
    await drawn(page, 'L4 of 4  ·  bottom bar');
    assert.deepEqual((await header(page)).next, [true, '0.3']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    assert.equal((await header(page)).layer, 3, 'no step past the last bar');
    await page.keyboard.press('ArrowUp');
    await drawn(page, 'L3 of 4  ·  middle');
    await page.keyboard.press('ArrowLeft');
    await drawn(page, 'L2 of 4  ·  middle');
    await page.click('#hpPrev');
    await drawn(page, 'L1 of 4  ·  top bar');
    assert.deepEqual((await header(page)).prev, [true, '0.3']);
    const scrolled = await page.evaluate(() => [window.scrollY, document.getElementById('sidebar').scrollTop]);
    await page.keyboard.press('ArrowUp');
    assert.deepEqual(await page.evaluate(() => [window.scrollY, document.getElementById('sidebar').scrollTop]), scrolled);
    assert.equal((await header(page)).layer, 0);

    await page.keyboard.press('Escape');
    assert.equal((await header(page)).open, false);
    // Arrows do nothing while closed; H reopens the remembered bar, H closes.
    await page.keyboard.press('ArrowDown');
    assert.equal((await header(page)).layer, 0);
    await page.evaluate(() => window.openHeatmap(1));
    await drawn(page, 'L2 of 4  ·  middle');
    await page.click('#heatBackTo3d');
    assert.equal((await header(page)).open, false);
    await page.keyboard.press('h');
    await page.waitForFunction(() => document.getElementById('heatPanel').classList.contains('open'));
    assert.equal((await header(page)).layer, 1);
    await page.keyboard.press('H');
    assert.equal((await header(page)).open, false);
    // Typing h into a field opens nothing.
    await page.fill('#smartMin', '');
    await page.focus('#smartMin');
    await page.keyboard.press('h');
    assert.equal((await header(page)).open, false);
    // The backdrop and the cross close it too.
    await page.evaluate(() => window.openHeatmap(0));
    await page.mouse.click(5, 400);
    assert.equal((await header(page)).open, false);
    await page.evaluate(() => window.openHeatmap(0));
    await page.click('#heatClose');
    assert.equal((await header(page)).open, false);
  });
});

test('statistics, tooltip texts and the drawing follow the bar, the row and the position direction', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await loadFile(page, 'four.csv', FOUR_BARS, 60);
    await page.evaluate(() => window.openHeatmap(0));
    await drawn(page, 'L1 of 4  ·  top bar');
    // Bar 1: 11 + r/10 + p/100; min 11.11, max 11.53, mean 11.32,
    // σ = √(0.01 × 2 + 0.0001 × 2/3) = 0.14166, range 0.42.
    assert.deepEqual((await header(page)).pills, ['MIN11.1%', 'MAX11.5%', 'MEAN11.3%', 'STD0.14', 'RNG0.4%']);

    // Columns R1..R5 from the left, lines C, B, A from the top.
    // L1 R1 C = 11.13: (11.13 − 11) / 4 = 3.25 % of scale → 3.
    assert.equal(await tipAt(page, 0, 0), 'L1 · R1 · C11.13%  3% of scale');
    // The 3-pixel gap right of and below a cell counts as that cell.
    const pt = await cellPoint(page, 0, 0);
    assert.equal(await tipAt(page, 0, 0, pt.cellW / 2 + 1.5, pt.cellH / 2 + 1.5), 'L1 · R1 · C11.13%  3% of scale');
    assert.equal(await tipAt(page, 4, 0), 'L1 · R5 · C ▲ MAX11.53%  13% of scale');
    assert.equal(await tipAt(page, 0, 2), 'L1 · R1 · A ▼ MIN11.11%  3% of scale');
    // Off the grid (the line labels) the tooltip goes.
    assert.equal(await tipAt(page, 0, 0, -pt.cellW, 0), null);
    const tipBox = await page.evaluate(() => document.getElementById('heatTip').style.display);
    assert.equal(tipBox, 'none');

    // The cell's colour is the ramp colour of its reading: L1 R2 C = 11.23.
    const colour = await page.evaluate(({ x, y, cellW, cellH }) => {
      const canvas = document.getElementById('heatCanvas');
      const r = canvas.getBoundingClientRect();
      const k = canvas.width / r.width;
      const px = canvas.getContext('2d').getImageData(Math.round((x - r.left + cellW / 2 - 8) * k), Math.round((y - r.top + cellH / 2 - 8) * k), 1, 1).data;
      return { got: [px[0], px[1], px[2]], want: window.tColor(11.23, window.minT, window.maxT).map(Math.round) };
    }, await cellPoint(page, 1, 0));
    assert.deepEqual(colour.got, colour.want);

    // Back to front: R5 is the first column. Right to left: A is the top line.
    await page.evaluate(() => { window.mapRowDir = 'backfront'; window.mapPosDir = 'rightleft'; window.openHeatmap(1); });
    await drawn(page, 'L2 of 4  ·  middle');
    // The file's first row is read first, so it is now the back row (R5) and
    // stands in the first column: 12.11, the bar's minimum, 1.11 / 4 = 27.75 %
    // → 28. The front row R1 holds the file's fifth row: C = 12.53, the maximum.
    assert.equal(await tipAt(page, 0, 0), 'L2 · R5 · A ▼ MIN12.11%  28% of scale');
    assert.equal(await tipAt(page, 4, 2), 'L2 · R1 · C ▲ MAX12.53%  38% of scale');
    assert.equal(await tipAt(page, 2, 1), 'L2 · R3 · B12.32%  33% of scale');
    await page.mouse.move(2, 2);
    assert.equal(await page.evaluate(() => document.getElementById('heatTip').style.display), 'none');
  });
});

test('a step onto a bar without readings keeps the drawn bar current: title, steps and the layer report agree', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    // Four bars of readings in a stack set to six bars of 2 rows × 2
    // positions; read from the bottom, L3 to L6 hold them, L1 and L2 none.
    await page.evaluate(() => { window.mapLayerDir = 'bottomup'; });
    await loadFile(page, 'six.csv', readingsCsv(4, 2, 2, (l, r, p) => 10 + l + r / 10 + p / 100), 16);
    await page.click('#btnSettings');
    await page.fill('#nLayManual', '6');
    await page.press('#nLayManual', 'Enter');
    await page.evaluate(() => document.getElementById('settingsClose').click());
    assert.equal(await page.evaluate(() => window.nLayers), 6);
    await page.evaluate(() => window.openHeatmap(5));
    await drawn(page, 'L6 of 6  ·  bottom bar');
    for (const title of ['L5 of 6  ·  middle', 'L4 of 6  ·  middle', 'L3 of 6  ·  middle']) {
      await page.click('#hpPrev');
      await drawn(page, title);
    }
    const shown = await header(page);
    assert.equal(shown.layer, 2);

    // Up onto L2, by the button and by the key: nothing is drawn and L3 stays
    // the current bar, so the panel reads as it did.
    await page.click('#hpPrev');
    await frames(page);
    assert.deepEqual(await header(page), shown);
    await page.keyboard.press('ArrowUp');
    await frames(page);
    assert.deepEqual(await header(page), shown);
    // The drawing too: its tooltip still names L3.
    await page.mouse.move(0, 0);
    const pt = await cellPoint(page, 0, 0);
    await page.mouse.move(pt.x, pt.y);
    assert.match(await page.locator('#heatTip').textContent(), /^L3 · R1 · B/);

    // The next step starts from the drawn bar.
    await page.click('#hpNext');
    await drawn(page, 'L4 of 6  ·  middle');
    assert.equal((await header(page)).layer, 3);
    await page.keyboard.press('ArrowUp');
    await drawn(page, 'L3 of 6  ·  middle');
    await page.click('#hpPrev');
    await frames(page);
    assert.equal((await header(page)).title, 'L3 of 6  ·  middle');

    // "↓ PDF" prints the bar on show.
    await page.click('#hpExportPDF');
    await page.waitForSelector('#pdfPickerToast', { state: 'visible' });
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#pdfPickDark')]);
    assert.equal(download.suggestedFilename(), 'Tarnwell_six_layer_3.pdf');
    const path = join(mkdtempSync(join(tmpdir(), 'tarnwell-heatmap-')), 'layer.pdf');
    await download.saveAs(path);
    const text = pdfTextOf(path);
    assert.ok(text.includes('Moisture Report — Layer 3'), text);
    assert.ok(text.includes('Layer 3 of 6'), text);
  });
});

test('a smaller stack after a deep bar: the remembered bar is clamped and shows that stack\'s readings', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    await loadFile(page, 'four.csv', FOUR_BARS, 60);
    await page.evaluate(() => window.openHeatmap(3));
    await drawn(page, 'L4 of 4  ·  bottom bar');
    await page.keyboard.press('Escape');

    // A second stack of 2 bars × 2 rows × 2 positions: 20 … 27.
    await page.evaluate(() => { window.stacks.push(window.makeStack(1)); window.setActiveStack(1); });
    await loadFile(page, 'small.csv', readingsCsv(2, 2, 2, (l, r, p) => 20 + (l - 1) * 4 + (r - 1) * 2 + (p - 1)), 68);
    await page.keyboard.press('h');
    await drawn(page, 'L2 of 2  ·  bottom bar');
    const h = await header(page);
    // Bar 2: 24, 25, 26, 27: mean 25.5, σ √1.25 = 1.118.
    assert.deepEqual([h.layer, h.pills, h.prev, h.next],
      [1, ['MIN24.0%', 'MAX27.0%', 'MEAN25.5%', 'STD1.12', 'RNG3.0%'], [false, '1'], [true, '0.3']]);
    assert.doesNotMatch(await page.locator('#heatPanelHeader').textContent(), /NaN|Infinity/);
  });
});

// Plain readings, no header and no coordinates: with auto-fit off they fill
// the stack's bars from the top and leave its bar count as it is.
const plainReadings = (values) => Buffer.from(values.map((v) => v.toFixed(2)).join('\n') + '\n');
const run = (n, from, step) => Array.from({ length: n }, (_, i) => from + i * step);

async function loadPlain(page, name, values) {
  await page.setInputFiles('#csvFile', { name, mimeType: 'text/csv', buffer: plainReadings(values) });
  await page.waitForFunction(([n, k]) => window.S().name === n && window.S().data.length === k
    && !document.getElementById('loadingOverlay').classList.contains('show'), [name.replace(/\.csv$/, ''), values.length]);
}

const minPill = (h) => h.pills[0];

test('opening the panel, and a change of the active stack while it is open, draw a bar of the active stack that holds readings', async () => {
  await withPage(env, { localStorage: { ...SETTLED, trnwl_autofit: 'false' } }, async ({ page }) => {
    await loadFile(page, 'four.csv', FOUR_BARS, 60);
    await page.keyboard.press('h');
    await drawn(page, 'L1 of 4  ·  top bar');
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
    await drawn(page, 'L4 of 4  ·  bottom bar');
    await page.keyboard.press('Escape');

    // A stack to the right takes the first one's shape, 4 bars × 5 rows × 3
    // positions; 30 readings, 20.0 … 22.9, fill its first two bars only.
    await page.click('#btnAddStack');
    await page.click('.dir-btn[data-dir="right"]');
    await loadPlain(page, 'two.csv', run(30, 20, 0.1));
    assert.deepEqual(await page.evaluate(() => [window.activeStackId, window.nLayers]), [1, 4]);

    // H: the remembered L4 holds nothing here; the nearest bar that does is L2
    // (21.5 … 22.9), and the layer report prints that bar.
    await page.keyboard.press('h');
    await frames(page);
    let h = await header(page);
    assert.deepEqual([h.open, h.title, minPill(h), h.layer, h.next], [true, 'L2 of 4  ·  middle', 'MIN21.5%', 1, [false, '1']]);
    await page.click('#hpExportPDF');
    await page.waitForSelector('#pdfPickerToast', { state: 'visible' });
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#pdfPickDark')]);
    assert.equal(download.suggestedFilename(), 'Tarnwell_two_layer_2.pdf');
    const path = join(mkdtempSync(join(tmpdir(), 'tarnwell-heatmap-')), 'layer.pdf');
    await download.saveAs(path);
    assert.ok(pdfTextOf(path).includes('Moisture Report — Layer 2'));
    await page.keyboard.press('Escape');

    // A shorter file into the same stack: only L1 holds readings now.
    await loadPlain(page, 'one.csv', run(15, 30, 0.1));
    await page.keyboard.press('h');
    await frames(page);
    h = await header(page);
    assert.deepEqual([h.title, minPill(h), h.layer], ['L1 of 4  ·  top bar', 'MIN30.0%', 0]);

    // The active stack changes while the panel is open: it draws the new
    // active stack's bar, the nearest one with readings when its own has none.
    await page.evaluate(() => window.setActiveStack(0));
    await frames(page);
    h = await header(page);
    assert.deepEqual([h.open, h.title, minPill(h), h.layer], [true, 'L1 of 4  ·  top bar', 'MIN11.1%', 0]);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await drawn(page, 'L3 of 4  ·  middle');
    await page.evaluate(() => window.setActiveStack(1));
    await frames(page);
    h = await header(page);
    assert.deepEqual([h.open, h.title, minPill(h), h.layer], [true, 'L1 of 4  ·  top bar', 'MIN30.0%', 0]);
    // A stack without any readings has nothing to show: the panel closes.
    await page.evaluate(() => { window.stacks.push(window.makeStack(2)); window.setActiveStack(2); });
    await frames(page);
    assert.equal((await header(page)).open, false);
    // and H opens nothing there
    await page.keyboard.press('h');
    await frames(page);
    assert.equal((await header(page)).open, false);
  });
});

test('the drawing is sharp at the device pixel ratio and follows a resize; a one-bar stack disables both steps', async () => {
  const context = await env.browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 2 });
  await context.addInitScript((entries) => { for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v); }, SETTLED);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  try {
    await page.goto(env.server.url, { timeout: 120000 });
    await loadFile(page, 'one.csv', readingsCsv(1, 8, 6, (l, r, p) => 10 + r + p / 10), 48);
    await page.evaluate(() => window.openHeatmap(0));
    await drawn(page, 'L1 of 1  ·  top bar');
    const size = () => page.evaluate(() => {
      const c = document.getElementById('heatCanvas');
      return { w: c.width, h: c.height, cssW: parseFloat(c.style.width), cssH: parseFloat(c.style.height) };
    });
    let s = await size();
    assert.deepEqual([s.w, s.h], [s.cssW * 2, s.cssH * 2]);
    const h = await header(page);
    assert.deepEqual([h.prev, h.next], [[true, '0.3'], [true, '0.3']]);

    // A narrow window: cells keep 44 by 32 and the area scrolls.
    await page.setViewportSize({ width: 500, height: 360 });
    await page.waitForFunction((w) => parseFloat(document.getElementById('heatCanvas').style.width) !== w, s.cssW);
    s = await size();
    assert.deepEqual([s.cssW, s.cssH], [32 + 8 * 47 - 3 + 72, 28 + 6 * 35 - 3 + 24]);
    assert.ok(await page.evaluate(() => {
      const w = document.getElementById('heatCanvasWrap');
      return w.scrollWidth > w.clientWidth || w.scrollHeight > w.clientHeight;
    }));
    await screenshot(page, 'heatmap-narrow');
  } finally {
    await context.close();
  }
  assert.deepEqual(errors, []);
});
