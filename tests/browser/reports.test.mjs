// The reports in the page: the format picker from every report control, the
// chosen look in the file, the downloads of the browser fallback with their
// names, the save window and its toast against a stand-in host, and buttons
// that always come back.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { useBrowser, withPage, openPage, closePage, pauseClock, box, screenshot, settledLook } from './harness.mjs';
import { recordButtonTexts, buttonShowed, initScripts } from './workspace-state.mjs';
import { pdfInfo, pdfTextOf, pdfPixel } from '../unit/pdf-tools.mjs';

const env = useBrowser();
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };
const tmp = mkdtempSync(join(tmpdir(), 'tarnwell-reports-'));
const NAMES = ['Zażółć Ё Ωμέγα', 'Kiln 3/South'];

// Two stacks with readings in kiln 1 and one in kiln 2; the smart and fleet
// analyses run, so every report control is there.
function setUp() {
  const mk = (id, name, nL, nR, nP, f) => Object.assign(window.makeStack(id), {
    name, nLayers: nL, nRows: nR, nPos: nP, notes: 'Σημείωση: ≥ 2 h',
    data: Array.from({ length: nL * nR * nP }, (_, i) => f(i)),
  });
  window.stacks = [mk(0, 'Zażółć Ё Ωμέγα', 4, 8, 6, (i) => 10 + (i % 11) * 0.9), mk(1, 'Kiln 3/South', 3, 4, 3, (i) => 12 + (i % 3))];
  window.activeStackId = 0;
  window.minT = 8;
  window.maxT = 20;
  window.kilns = [window.snapshotCurrentKiln(), { ...window.snapshotCurrentKiln(), name: 'Kiln 2', stacks: [window.stacks[1]] }];
  window.kilns[0].name = 'Kiln 1';
  window.activeKilnId = 0;
  window.renderKilnTabs();
  window.renderStackManagerSidebar();
  window.setActiveStack(0);
  window.runSmartAnalysis();
  window.runFleetAnalysis();
}

// Waits for the scene build that the set-up asks for, by the page's own count
// of builds, and for the frame that shows it (the overlay goes then): an
// overlay not yet shown for a build still to come does not count as done,
// and the first click then does not wait on a first frame of its own.
// A software-rendered first frame on a busy machine can take longer than any
// fixed bound, so this waits on the page alone; the test's own time limit
// still ends a page that never draws.
async function ready(page) {
  const builds = await page.evaluate(() => window._sceneBuilds.count);
  await page.evaluate(setUp);
  await page.waitForFunction((n) => window._sceneBuilds.count > n
    && !document.getElementById('loadingOverlay').classList.contains('show'), builds, { polling: 100, timeout: 0 });
}

// Records every text given to the element, in order, so that a text shown
// for a moment ("Saved" on a button, a toast's line) is seen however late the
// test looks, and a text that must never show can be ruled out.
// With `withState`, each text is kept with the element's disabled flag and
// the colour it is shown in at that moment (its transitions finished).
function recordTexts(page, selector, withState = false) {
  return page.evaluate(([sel, state]) => {
    const el = document.querySelector(sel);
    const seen = [];
    new MutationObserver((records) => {
      for (const r of records) {
        if (state) for (const a of el.getAnimations()) if (a instanceof CSSTransition) a.finish();
        for (const n of r.addedNodes) seen.push(state ? [n.textContent, el.disabled, getComputedStyle(el).color] : n.textContent);
      }
    }).observe(el, { childList: true });
    window.__texts = { ...window.__texts, [sel]: seen };
  }, [selector, withState]);
}

const textsOf = (page, selector) => page.evaluate((sel) => window.__texts[sel], selector);

// Resolves once the page has run the timers already due, such as a watch
// installed "after this click".
const afterDueTimers = (page) => page.evaluate(() => new Promise((ok) => setTimeout(ok, 0)));

function waitForText(page, selector, text) {
  return page.waitForFunction(([sel, t]) => window.__texts[sel].includes(t), [selector, text], { polling: 100 });
}

// One page for every test that needs no host: each test starts from a fresh
// workspace on it, with no picker, window or heatmap left open.
let shared = null;
async function onPage(fn) {
  if (!shared) {
    // Loaded once for many tests: a busy machine may take longer than a
    // single navigation's default wait.
    shared = await openPage(env, { localStorage: SETTLED, waitFor: 'commit' });
    await shared.page.waitForLoadState('load', { timeout: 180000 });
  }
  const { page } = shared;
  await page.evaluate(() => {
    window.__jspdf = window.__jspdf || window.jspdf;
    window.jspdf = window.__jspdf;
    window.closeHeatmap();
    document.getElementById('pdfPickerToast').style.display = 'none';
    document.getElementById('reportSaveModal').style.display = 'none';
    window._pdfPrintMode = false;
  });
  await fn(shared);
}

async function openHeat(page) {
  await page.evaluate(() => window.openHeatmap(1));
  await page.waitForFunction(() => document.getElementById('heatPanelTitle').textContent.startsWith('L2'));
}

// Clicks `control`, chooses a look in the picker, and returns the download
// (through the save window's Save when the report ends in it).
async function report(page, control, look, { viaWindow = false } = {}) {
  await page.click(control);
  await page.waitForSelector('#pdfPickerToast', { state: 'visible' });
  const downloaded = page.waitForEvent('download', { timeout: 60000 });
  await page.click(look === 'print' ? '#pdfPickPrint' : '#pdfPickDark');
  if (viaWindow) {
    await page.waitForSelector('#reportSaveModal', { state: 'visible', timeout: 60000 });
    await page.click('#reportSaveConfirm');
  }
  const d = await downloaded;
  const path = join(tmp, `${Date.now()}-${Math.random().toString(36).slice(2)}.pdf`);
  await d.saveAs(path);
  return { name: d.suggestedFilename(), path };
}

const near = (a, b) => a.every((c, i) => Math.abs(c - b[i]) <= 4);
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

describe('every report control opens the picker and builds the chosen look', () => {
  const cases = [
    // control, look, window, file name, pages, title text, background (dark or print), heatmap first
    ['#hpExportPDF', 'dark', false, () => 'Tarnwell_Za_____________layer_2.pdf', '2', 'Moisture Report — Layer 2', [12, 12, 12], true],
    ['#hpExportAllPDF', 'print', false, () => 'Tarnwell_Za_____________all_layers.pdf', '5', 'Moisture Report — All Layers', [255, 255, 255], true],
    ['#btnAnalysisReport', 'print', true, () => `Tarnwell_Analysis_Zażółć_Ё_Ωμέγα_${new Date().toISOString().slice(0, 10)}.pdf`, '2', 'SMART ANALYSIS REPORT', [255, 252, 248], false],
    ['#btnFleetReport', 'dark', true, () => `Tarnwell_FleetReport_${today()}.pdf`, '1', 'ALL STACKS FLEET ANALYSIS REPORT', [14, 9, 4], false],
    ['.kiln-facility-btn', 'print', true, () => `Tarnwell_FacilityAnalysis_${today()}.pdf`, '3', 'FACILITY ANALYSIS', [255, 252, 248], false],
  ];
  for (const [control, look, viaWindow, name, pages, title, bg, heat] of cases) {
    test(`${control}, ${look}: downloaded as its own file name, in the ${look} look`, async () => {
      await onPage(async ({ page }) => {
        await ready(page);
        if (heat) await openHeat(page);
        const r = await report(page, control, look, { viaWindow });
        assert.equal(r.name, name());
        const info = pdfInfo(r.path);
        assert.equal(info.Pages, pages);
        const text = pdfTextOf(r.path);
        assert.ok(text.includes(title), title);
        if (control !== '#btnFleetReport' && control !== '.kiln-facility-btn') assert.match(text, /Zażółć Ё Ωμέγα/);
        if (control === '#btnFleetReport' || control === '.kiln-facility-btn') assert.match(text, /Kiln 3\/South/);
        if (control === '.kiln-facility-btn') assert.match(text, /A ≥85 {2}· {2}B ≥70|A ≥85 · B ≥70/);
        const page1 = pdfPixel(r.path, 1, 0.97, 0.5);
        assert.ok(near(page1, bg), `background ${page1}`);
        // the print look ends with its export
        assert.equal(await page.evaluate(() => window._pdfPrintMode), false);
        if (viaWindow) {
          const toast = await page.evaluate(() => [document.getElementById('reportToastTitle').textContent,
            document.getElementById('reportToastPath').textContent, document.querySelectorAll('.toast-open-hint').length]);
          assert.deepEqual(toast, [look === 'print' ? 'Print-Safe PDF Saved' : 'Report Saved Successfully',
            `Saved to Downloads as: ${name()}`, 0]);
        }
      });
    });
  }
});

describe('the format picker', () => {
  test('opens below a control near the top and inside the window near its right edge; an outside click runs nothing', async () => {
    await onPage(async ({ page }) => {
      await ready(page);
      await openHeat(page);
      await page.click('#hpExportAllPDF');
      const btn = await box(page, '#hpExportAllPDF');
      const pick = await box(page, '#pdfPickerToast');
      assert.equal(Math.round(pick.y), Math.round(btn.bottom + 8));
      assert.ok(pick.right <= 1280 - 8 + 0.5, `picker ends at ${pick.right}`);
      assert.deepEqual(await page.locator('#pdfPickerToast').evaluate((el) => [...el.querySelectorAll('button')].map((b) => b.textContent)),
        ['🌑 Dark — screen / digital', '☀ Print — white / grayscale']);
      await screenshot(page, 'reports-picker');
      let downloads = 0;
      const counted = () => downloads++;
      page.on('download', counted);
      // a report that ran would put its progress text on its button
      await recordTexts(page, '#hpExportPDF');
      await recordTexts(page, '#hpExportAllPDF');
      await page.mouse.click(300, 500);
      assert.equal(await page.locator('#pdfPickerToast').isVisible(), false);
      // the next opening is not closed by a watch left from this one
      await page.click('#hpExportPDF');
      await afterDueTimers(page);
      assert.equal(await page.locator('#pdfPickerToast').isVisible(), true);
      assert.deepEqual([await textsOf(page, '#hpExportPDF'), await textsOf(page, '#hpExportAllPDF')], [[], []]);
      assert.equal(downloads, 0);
      page.off('download', counted);
    });
  });

  test('only the latest opening\'s report runs', async () => {
    await onPage(async ({ page }) => {
      await ready(page);
      await openHeat(page);
      await page.click('#hpExportAllPDF');
      await page.click('#hpExportPDF');
      const [d] = await Promise.all([page.waitForEvent('download'), page.click('#pdfPickDark')]);
      assert.match(d.suggestedFilename(), /_layer_2\.pdf$/);
    });
  });
});

describe('failures give the button back', () => {
  test('a layer report whose build throws shows the failure on its button, then its own text again', async () => {
    await onPage(async ({ page }) => {
      await ready(page);
      await openHeat(page);
      await page.evaluate(() => { window.jspdf = undefined; });
      // the failure shows for 2.5 s only: the record keeps it with the button's state
      await recordTexts(page, '#hpExportPDF', true);
      await page.click('#hpExportPDF');
      await page.click('#pdfPickPrint');
      await page.waitForFunction(() => window.__texts['#hpExportPDF'].some(([t]) => t.startsWith('✗')));
      const shown = (await textsOf(page, '#hpExportPDF')).find(([t]) => t.startsWith('✗'));
      assert.deepEqual(shown, ['✗ PDF library not loaded.', true, 'rgb(248, 113, 113)']);
      await page.waitForFunction(() => window.__texts['#hpExportPDF'].at(-1)[0] === '↓ PDF');
      assert.equal(await page.evaluate(() => document.getElementById('hpExportPDF').disabled), false);
      assert.equal(await page.evaluate(() => window._pdfPrintMode), false);
    });
  });

  test('a fleet report whose build throws: error toast, the button back at once, no save window', async () => {
    await onPage(async ({ page }) => {
      await ready(page);
      await page.evaluate(() => { window.jspdf = undefined; });
      await page.click('#btnFleetReport');
      await page.click('#pdfPickDark');
      await page.waitForFunction(() => document.getElementById('reportToastTitle').textContent === 'Error');
      const s = await page.evaluate(() => ({
        msg: document.getElementById('reportToastPath').textContent,
        btn: [document.getElementById('btnFleetReport').textContent, document.getElementById('btnFleetReport').disabled],
        modal: document.getElementById('reportSaveModal').style.display,
      }));
      assert.deepEqual(s, { msg: 'Could not build the fleet report: PDF library not loaded.', btn: ['Export Fleet Report', false], modal: 'none' });
    });
  });

  test('the facility report without its library says so', async () => {
    await onPage(async ({ page }) => {
      await ready(page);
      await page.evaluate(() => { window.jspdf = undefined; });
      await page.click('.kiln-facility-btn');
      await page.click('#pdfPickDark');
      await page.waitForFunction(() => document.getElementById('reportToastPath').textContent === 'PDF library not loaded.');
    });
  });

  test('without readings: the layer report warns, the fleet report asks for a fleet analysis', async () => {
    await onPage(async ({ page }) => {
      await page.evaluate(() => {
        window.stacks = [window.makeStack(0)];
        window.activeStackId = 0;
        window._lastFleetResults = null;
      });
      await page.evaluate(() => window.exportLayerPDF(false));
      assert.equal(await page.locator('#reportToastPath').textContent(), 'No data loaded for this stack.');
      await page.evaluate(() => window.exportFleetReport());
      assert.equal(await page.locator('#reportToastPath').textContent(), 'Run Fleet Analysis first.');
    });
  });
});

test('a remembered bar past the last bar of a smaller stack is clamped before the layer report prints it', async () => {
  await onPage(async ({ page }) => {
    await ready(page);
    await page.evaluate(() => window.openHeatmap(3));
    await page.waitForFunction(() => document.getElementById('heatPanelTitle').textContent.startsWith('L4'));
    // the stack loses bars while the panel shows its fourth
    await page.evaluate(() => { window.nLayers = 2; });
    const r = await report(page, '#hpExportPDF', 'dark');
    assert.equal(r.name, 'Tarnwell_Za_____________layer_2.pdf');
    const text = pdfTextOf(r.path, 2);
    assert.match(text, /Layer 2 of 2/);
  });
});

// A stand-in for the host's dialog and file services that records every call.
// Like the desktop host it tells the page what became of each download the
// page starts, but only when the test says (`__giveVerdict`), so a test can
// look at the page while the host has not answered yet.
function fakeHost({ path = '/home/op/Documents/report.pdf', failWrite = false } = {}) {
  window.__calls = [];
  window.__heldDownloads = [];
  window.__giveVerdict = (verdict) => {
    for (const d of window.__heldDownloads.splice(0)) {
      window.dispatchEvent(new CustomEvent('tarnwell-download', { detail: { url: d.url, ...verdict } }));
    }
  };
  document.addEventListener('click', (e) => {
    const a = e.target;
    if (a instanceof HTMLAnchorElement && a.hasAttribute('download')) window.__heldDownloads.push({ url: a.href, name: a.download });
  }, true);
  window.__HOST__ = {
    dialog: { save: async (opts) => { window.__calls.push(['save', opts]); return path; } },
    fs: {
      writeFile: async (p, bytes) => {
        window.__calls.push(['write', p, bytes.length, String.fromCharCode(...bytes.slice(0, 5))]);
        if (failWrite) throw 'Path not allowed by scope: /etc/report.pdf';
      },
    },
    opener: { openPath: async (p) => { window.__calls.push(['open', p]); } },
  };
}

describe('the save window with the host', () => {
  test('Browse picks the path, Save writes the bytes there, the toast opens the file on a click', async () => {
    await withPage(env, { localStorage: SETTLED, initScript: `(${fakeHost})()` }, async ({ page }) => {
      await ready(page);
      await recordTexts(page, '#btnFleetReport');
      await page.click('#btnFleetReport');
      await page.click('#pdfPickPrint');
      await page.waitForSelector('#reportSaveModal', { state: 'visible' });
      const before = await page.evaluate(() => ({
        title: document.getElementById('reportSaveTitle').textContent,
        browse: !document.getElementById('reportBrowseBtn').hidden,
        loc: document.getElementById('reportSaveLocation').textContent,
        focused: document.activeElement.id,
      }));
      assert.deepEqual(before, { title: '🖨 SAVE PRINT-SAFE PDF', browse: true, loc: 'Click Browse to choose save location', focused: 'reportSaveName' });
      await page.fill('#reportSaveName', '  Weekly fleet.PDF ');
      await page.click('#reportBrowseBtn');
      await page.waitForFunction(() => document.getElementById('reportSaveLocation').textContent === 'report.pdf');
      await screenshot(page, 'reports-save-window');
      // The page's timers stand still from here, so the toast stays up for
      // its click and "Saved" stays on the button however slow the test is.
      // (The clock goes in only now: a page running on it from the start
      // draws its frames from the clock's timers, which a busy machine makes
      // slow to answer input.)
      await page.clock.install();
      await pauseClock(page);
      await page.click('#reportSaveConfirm');
      await waitForText(page, '#btnFleetReport', 'Saved');
      assert.deepEqual(await textsOf(page, '#btnFleetReport'), ['⏳ Generating…', 'Export Fleet Report', 'Saving...', 'Saved']);
      assert.deepEqual(await page.evaluate(() => [document.getElementById('btnFleetReport').textContent, document.getElementById('btnFleetReport').disabled]), ['Saved', true]);
      const calls = await page.evaluate(() => window.__calls);
      assert.deepEqual(calls[0], ['save', { title: 'Save PDF Report', defaultPath: 'Weekly fleet.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] }]);
      assert.deepEqual(calls[1].slice(0, 2), ['write', '/home/op/Documents/report.pdf']);
      assert.equal(calls[1][3], '%PDF-');
      const toast = await page.evaluate(() => [document.getElementById('reportToastIcon').textContent,
        document.getElementById('reportToastTitle').textContent, document.getElementById('reportToastPath').textContent,
        document.querySelectorAll('.toast-open-hint').length, document.getElementById('reportSaveToast').style.cursor]);
      assert.deepEqual(toast, ['🖨 ✓', 'Print-Safe PDF Saved', 'Saved to: /home/op/Documents/report.pdf', 1, 'pointer']);
      await page.click('#reportSaveToast');
      await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'open'));
      assert.deepEqual((await page.evaluate(() => window.__calls)).at(-1), ['open', '/home/op/Documents/report.pdf']);
      // another message in the same area has no "Click to open" line
      await page.evaluate(() => window.showAppToast('Something else', 'warn'));
      assert.equal(await page.locator('.toast-open-hint').count(), 0);
      // the button's own text comes back 2.5 s after "Saved"
      await page.clock.fastForward(2499);
      assert.equal(await page.locator('#btnFleetReport').textContent(), 'Saved');
      await page.clock.fastForward(1);
      assert.deepEqual(await page.evaluate(() => [document.getElementById('btnFleetReport').textContent, document.getElementById('btnFleetReport').disabled]), ['Export Fleet Report', false]);
    });
  });

  test('a write the host refuses: error toast, the button back at once, never "Saved"', async () => {
    const host = `(${fakeHost})({ path: '/etc/report.pdf', failWrite: true })`;
    await withPage(env, { localStorage: SETTLED, initScript: host }, async ({ page }) => {
      await ready(page);
      await recordTexts(page, '#btnAnalysisReport');
      await page.click('#btnAnalysisReport');
      await page.click('#pdfPickDark');
      await page.waitForSelector('#reportSaveModal', { state: 'visible' });
      assert.equal(await page.locator('#reportSaveTitle').textContent(), 'SAVE ANALYSIS REPORT');
      await page.click('#reportBrowseBtn');
      await page.waitForFunction(() => document.getElementById('reportSaveLocation').textContent === 'report.pdf');
      await recordTexts(page, '#reportToastPath');
      await page.click('#reportSaveConfirm');
      const refused = 'Save failed — folder may be outside allowed locations (Desktop/Documents/Downloads). Path not allowed by scope: /etc/report.pdf';
      await waitForText(page, '#reportToastPath', refused);
      const s = await page.evaluate(() => [document.getElementById('reportToastTitle').textContent,
        document.getElementById('btnAnalysisReport').textContent, document.getElementById('btnAnalysisReport').disabled]);
      assert.deepEqual(s, ['Error', 'Export Analysis Report', false]);
      assert.deepEqual(await textsOf(page, '#btnAnalysisReport'), ['⏳ Generating…', 'Export Analysis Report', 'Saving...', 'Export Analysis Report']);
    });
  });

  test('two windows one after the other: Enter in the second saves only the second document, once', async () => {
    await onPage(async ({ page }) => {
      await ready(page);
      const names = [];
      const seen = (d) => names.push(d.suggestedFilename());
      page.on('download', seen);
      // every save ends in its toast line, written in the same task as the
      // save itself: a second save of either document would be recorded there
      await recordTexts(page, '#reportToastPath');
      await page.click('#btnFleetReport');
      await page.click('#pdfPickDark');
      await page.waitForSelector('#reportSaveModal', { state: 'visible' });
      await page.click('#reportSaveConfirm');
      await page.waitForFunction(() => document.getElementById('reportSaveModal').style.display === 'none');
      await page.click('.kiln-facility-btn');
      await page.click('#pdfPickDark');
      await page.waitForSelector('#reportSaveModal', { state: 'visible' });
      await page.fill('#reportSaveName', '');
      const facility = `Tarnwell_FacilityAnalysis_${today()}.pdf`;
      const second = page.waitForEvent('download', { predicate: (d) => d.suggestedFilename() === facility });
      await page.press('#reportSaveName', 'Enter');
      await second;
      const saves = [`Saved to Downloads as: Tarnwell_FleetReport_${today()}.pdf`, `Saved to Downloads as: ${facility}`];
      assert.deepEqual(await textsOf(page, '#reportToastPath'), saves);
      assert.deepEqual(names, [`Tarnwell_FleetReport_${today()}.pdf`, facility]);
      // Cancel and Escape close it without saving
      await page.click('.kiln-facility-btn');
      await page.click('#pdfPickDark');
      await page.waitForSelector('#reportSaveModal', { state: 'visible' });
      await page.press('#reportSaveName', 'Escape');
      assert.equal(await page.locator('#reportSaveModal').isVisible(), false);
      await page.click('.kiln-facility-btn');
      await page.click('#pdfPickDark');
      await page.waitForSelector('#reportSaveModal', { state: 'visible' });
      await page.mouse.click(10, 400);
      assert.equal(await page.locator('#reportSaveModal').isVisible(), false);
      // a save would have written its toast line before the window closed
      assert.deepEqual(await textsOf(page, '#reportToastPath'), saves);
      assert.equal(names.length, 2);
      page.off('download', seen);
    });
  });
});

// Save without Browse in the desktop app: the document goes to the web view
// as a download, and only the host knows where it went, or that it went
// nowhere (no Downloads folder). The toast and the trigger control wait for
// its word: the file it wrote, or its reason for writing none.
const SAVE_WINDOW_DOWNLOADS = [
  { control: '#btnFleetReport', look: 'dark',
    verdict: () => ({ outcome: 'taken', name: `Tarnwell_FleetReport_${today()} (1).pdf` }),
    toast: () => ['Report Saved Successfully', `Saved to Downloads as: Tarnwell_FleetReport_${today()} (1).pdf`],
    button: ['⏳ Generating…', 'Export Fleet Report', 'Saving...', 'Saved'] },
  { control: '#btnAnalysisReport', look: 'print', name: 'Weekly',
    verdict: () => ({ outcome: 'taken', name: 'Weekly (1).pdf' }),
    toast: () => ['Print-Safe PDF Saved', 'Saved to Downloads as: Weekly (1).pdf'],
    button: ['⏳ Generating…', 'Export Analysis Report', 'Saving...', 'Saved'] },
  { control: '#btnAnalysisReport', look: 'dark',
    verdict: () => ({ outcome: 'refused', reason: 'No Downloads folder to save in' }),
    toast: () => ['Error', 'Could not save the report: No Downloads folder to save in'],
    button: ['⏳ Generating…', 'Export Analysis Report', 'Saving...', 'Export Analysis Report'] },
  { control: '.kiln-facility-btn', look: 'print',
    verdict: () => ({ outcome: 'refused', reason: 'Cannot create the download: Read-only file system' }),
    toast: () => ['Error', 'Could not save the report: Cannot create the download: Read-only file system'],
    button: null },
];

describe('the save window downloading in the desktop app', () => {
  for (const c of SAVE_WINDOW_DOWNLOADS) {
    test(`${c.control}, ${c.look}, ${c.verdict().outcome}: nothing says "Saved" before the host's verdict, then its verdict shows`, async () => {
      await withPage(env, { localStorage: SETTLED, initScript: `(${fakeHost})()` }, async ({ page }) => {
        await ready(page);
        const downloads = [];
        page.on('download', (d) => downloads.push(d.suggestedFilename()));
        if (c.button) await recordTexts(page, c.control);
        await recordTexts(page, '#reportToastTitle');
        await page.click(c.control);
        await page.click(c.look === 'print' ? '#pdfPickPrint' : '#pdfPickDark');
        await page.waitForSelector('#reportSaveModal', { state: 'visible', timeout: 60000 });
        if (c.name) await page.fill('#reportSaveName', c.name);
        const proposed = await page.inputValue('#reportSaveName');
        const downloaded = page.waitForEvent('download', { timeout: 60000 });
        await page.click('#reportSaveConfirm');
        await downloaded;
        // The web view has the document; the host has not answered.
        const waiting = await page.evaluate((sel) => ({
          titles: window.__texts['#reportToastTitle'],
          button: sel ? [document.querySelector(sel).textContent, document.querySelector(sel).disabled] : null,
        }), c.button ? c.control : null);
        assert.deepEqual(waiting, { titles: [], button: c.button ? ['Saving...', true] : null });
        assert.deepEqual(downloads, [c.name ? `${c.name}.pdf` : proposed]);

        await page.evaluate((v) => window.__giveVerdict(v), c.verdict());
        const [title, line] = c.toast();
        await page.waitForFunction((t) => window.__texts['#reportToastTitle'].includes(t), title);
        const shown = await page.evaluate(() => [document.getElementById('reportToastTitle').textContent,
          document.getElementById('reportToastPath').textContent, document.getElementById('reportSaveToast').style.display]);
        assert.deepEqual(shown, [title, line, 'flex']);
        assert.deepEqual(await textsOf(page, '#reportToastTitle'), [title]);
        if (c.button) {
          if (c.button.at(-1) === 'Saved') await waitForText(page, c.control, 'Saved');
          else await page.waitForFunction((sel) => !document.querySelector(sel).disabled, c.control);
          assert.deepEqual(await textsOf(page, c.control), c.button);
        }
      });
    });
  }
});

// The layer report saves itself through the host and shows its result on its
// own button, in the feedback colours over the heatmap's button look.
const LAYER_REPORT_RESULTS = [
  { how: 'written', host: {}, text: '✓ Saved', color: 'rgb(74, 222, 128)' },
  { how: 'refused by the host\'s scope', host: { path: '/etc/report.pdf', failWrite: true }, text: '✗ Path not allowed by scope: /et', color: 'rgb(248, 113, 113)' },
];

for (const c of LAYER_REPORT_RESULTS) {
  test(`a layer report ${c.how}: "${c.text}" on its button in its colour`, async () => {
    const initScript = `(${fakeHost})(${JSON.stringify(c.host)});\n` + initScripts(recordButtonTexts);
    await withPage(env, { localStorage: SETTLED, initScript }, async ({ page }) => {
      await ready(page);
      await openHeat(page);
      await page.click('#hpExportPDF');
      await page.click('#pdfPickDark');
      assert.equal(await buttonShowed(page, 'hpExportPDF', c.text, { timeout: 60000 }), c.color);
      await page.waitForFunction(() => document.getElementById('hpExportPDF').textContent === '↓ PDF');
      await page.mouse.move(640, 700);
      assert.deepEqual(await page.evaluate(settledLook, ['#hpExportPDF', ['color']]), { color: 'rgb(100, 116, 139)' });
    });
  });
}

test('report texts from user names are shown as text', async () => {
  await onPage(async ({ page }) => {
    await ready(page);
    await page.evaluate(() => { window._lastAnalysis.stackName = '<img src=x onerror="window.__xss=1">'; });
    await page.click('#btnAnalysisReport');
    await page.click('#pdfPickDark');
    await page.waitForSelector('#reportSaveModal', { state: 'visible' });
    const v = await page.evaluate(() => [document.getElementById('reportSaveName').value, window.__xss, document.querySelectorAll('#reportSaveModal img').length]);
    const day = await page.evaluate(() => window._lastAnalysis.generatedAt.toISOString().slice(0, 10));
    assert.deepEqual(v, [`Tarnwell_Analysis__img_src=x_onerror=_window.__xss=1___${day}.pdf`, undefined, 0]);
  });
});

test('the shared page threw nothing uncaught', async () => {
  if (shared) await closePage(shared);
  shared = null;
});
