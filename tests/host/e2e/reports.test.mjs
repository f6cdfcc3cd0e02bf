// End to end: reports saved by the real host under Xvfb. The host's own GTK
// save dialog is answered with the keyboard (xdotool), as a user would, so
// the dialog, the path it grants and the write are all the real ones.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startHost } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The test home's stand-in default application also takes PDF files.
function openPdfsWithRecorder(home) {
  const desktop = join(home, '.local/share/applications/tarnwell-test-opener.desktop');
  writeFileSync(desktop, readFileSync(desktop, 'utf8').replace(/^MimeType=(.*)$/m, 'MimeType=$1application/pdf;'));
  const apps = join(home, '.config/mimeapps.list');
  writeFileSync(apps, readFileSync(apps, 'utf8') + 'application/pdf=tarnwell-test-opener.desktop\n');
}

function findWindow(title) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' }).trim().split('\n')[0];
  } catch {
    return '';
  }
}

// Waits for the host's dialog titled `title`, types `path` into its name
// field and accepts it. A dialog still building its file list may miss the
// first keys on a busy machine, so the answer is typed again while the
// dialog stays up.
async function answerSaveDialog(title, path, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  let win = '';
  while (!win && Date.now() < end) {
    win = findWindow(title);
    if (!win) await sleep(200);
  }
  assert.ok(win, `no dialog "${title}" appeared`);
  for (let attempt = 0; attempt < 4 && findWindow(title); attempt++) {
    await sleep(1000 + attempt * 1000);
    execFileSync('xdotool', ['windowfocus', '--sync', win]);
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
    execFileSync('xdotool', ['type', '--delay', '5', path]);
    execFileSync('xdotool', ['key', 'Return']);
    for (let i = 0; i < 20 && findWindow(title); i++) await sleep(250);
  }
  assert.equal(findWindow(title), '', `the dialog "${title}" did not take the path`);
}

// In the page: records every text given to the element `args[0]`, each with
// what the toast showed at that moment, so that a text shown for a moment
// ("✓ Saved", "Saved") is checked however late the test looks. With
// `args[1]`, the toast is clicked in the moment its line becomes that text,
// while it is surely up.
const RECORD = `
  const el = document.querySelector(args[0]);
  const toast = document.getElementById('reportSaveToast');
  const seen = [];
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      seen.push([n.textContent, document.getElementById('reportToastTitle').textContent,
        document.getElementById('reportToastPath').textContent, toast.style.cursor,
        document.querySelectorAll('.toast-open-hint').length]);
      if (args[1] && n.textContent === args[1]) toast.click();
    }
  }).observe(el, { childList: true });
  window.__seen = { ...window.__seen, [args[0]]: seen };
  return true;`;

// In the page: waits until `f` holds, by what the page shows, not by a set time.
const UNTIL = 'const until = async (f) => { while (!f()) await new Promise((ok) => setTimeout(ok, 20)); };';

const seenOf = async (host, sel) => (await host.run('return window.__seen[args[0]];', sel)).value;

// Two stacks with readings, named in Polish and Greek, the analyses run.
const SET_UP = `
  const mk = (id, name, nL, nR, nP, f) => Object.assign(window.makeStack(id), {
    name, nLayers: nL, nRows: nR, nPos: nP, data: Array.from({ length: nL * nR * nP }, (_, i) => f(i)) });
  window.stacks = [mk(0, 'Suszarnia Łódź', 3, 8, 6, (i) => 10 + (i % 13) * 0.8), mk(1, 'Ξηραντήριο 2', 2, 4, 3, () => 12)];
  window.activeStackId = 0;
  window.minT = 8; window.maxT = 20;
  window.renderStackManagerSidebar();
  window.setActiveStack(0);
  window.runSmartAnalysis();
  return true;`;

describe('reports through the real host', () => {
  let home;
  let host;
  before(async () => {
    home = makeHome();
    openPdfsWithRecorder(home);
    host = await startHost(HOST, home);
    const r = await host.run(SET_UP);
    assert.ok(r.ok, r.error);
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
  });

  test('the layer report: the host\'s save dialog, the write into Documents, "✓ Saved" and the saved-file toast', async () => {
    // typed into the dialog: plain ASCII, which xdotool types reliably
    const target = join(home, 'Documents', 'Layer 2 report.pdf');
    assert.ok((await host.run(RECORD, '#hpExportPDF')).ok);
    const r = await host.run(`${UNTIL}
      window.openHeatmap(1);
      await until(() => document.getElementById('heatPanelTitle').textContent.startsWith('L2'));
      document.getElementById('hpExportPDF').click();
      await until(() => document.getElementById('pdfPickerToast').style.display !== 'none');
      document.getElementById('pdfPickPrint').click();
      return document.getElementById('hpExportPDF').textContent;`);
    assert.deepEqual(r, { ok: true, value: '⏳ Building…' });
    await answerSaveDialog('Save PDF Export', target);
    const written = await host.waitFor(() => existsSync(target), 30000);
    const button = (await host.run('return document.getElementById("hpExportPDF").textContent;')).value;
    assert.ok(written, `the report was not written; the button reads "${button}"`);
    // "✓ Saved" shows for 2.5 s only: the record has it with the toast of that moment
    assert.ok(await host.waitFor(async () => (await seenOf(host, '#hpExportPDF')).some(([t]) => t === '✓ Saved'), 10000));
    assert.deepEqual((await seenOf(host, '#hpExportPDF')).find(([t]) => t === '✓ Saved'),
      ['✓ Saved', 'Saved', 'File saved — click here to open it', 'pointer', 0]);
    assert.equal((await host.run('return window._pdfPrintMode;')).value, false);
    const info = execFileSync('pdfinfo', [target], { encoding: 'utf8' });
    assert.match(info, /Pages:\s+2/);
    const text = execFileSync('pdftotext', ['-enc', 'UTF-8', target, '-'], { encoding: 'utf8' });
    assert.match(text, /Moisture Report — Layer 2/);
    assert.match(text, /Suszarnia Łódź/);
    assert.match(text, /Page 2 of 2/);
  });

  test('the analysis report: Browse in the save window, Save, the saved-report toast opens the file', async () => {
    const target = join(home, 'Documents', 'Analysis report.pdf');
    assert.ok((await host.run(RECORD, '#btnAnalysisReport')).ok);
    assert.ok((await host.run(RECORD, '#reportToastPath', `Saved to: ${target}`)).ok);
    let r = await host.run(`${UNTIL}
      window.closeHeatmap();
      document.getElementById('btnAnalysisReport').click();
      await until(() => document.getElementById('pdfPickerToast').style.display !== 'none');
      document.getElementById('pdfPickDark').click();
      await until(() => document.getElementById('reportSaveModal').style.display === 'flex');
      const shown = document.getElementById('reportSaveModal').style.display;
      document.getElementById('reportBrowseBtn').click();
      return [shown, document.getElementById('reportSaveLocation').textContent, document.getElementById('reportBrowseBtn').hidden];`);
    assert.deepEqual(r, { ok: true, value: ['flex', 'Click Browse to choose save location', false] });
    await answerSaveDialog('Save PDF Report', target);
    assert.ok(await host.waitFor(async () => (await host.run(
      'return document.getElementById("reportSaveLocation").textContent;')).value === 'Analysis report.pdf', 10000));
    r = await host.run('document.getElementById("reportSaveConfirm").click(); return true;');
    assert.ok(r.ok);
    assert.ok(await host.waitFor(() => existsSync(target), 30000), 'the report was not written');
    // "Saved" shows on the button for 2.5 s only, beside the saved-report toast
    assert.ok(await host.waitFor(async () => (await seenOf(host, '#btnAnalysisReport')).some(([t]) => t === 'Saved'), 10000));
    assert.deepEqual((await seenOf(host, '#btnAnalysisReport')).find(([t]) => t === 'Saved'),
      ['Saved', 'Report Saved Successfully', `Saved to: ${target}`, 'pointer', 1]);
    const text = execFileSync('pdftotext', ['-enc', 'UTF-8', target, '-'], { encoding: 'utf8' });
    assert.match(text, /SMART ANALYSIS REPORT/);
    assert.match(text, /Suszarnia Łódź/);
    // the toast was clicked as it came up: that opens the file with the default application
    assert.deepEqual((await seenOf(host, '#reportToastPath')).map(([t]) => t), [`Saved to: ${target}`]);
    const log = join(home, 'opened.log');
    assert.ok(await host.waitFor(() => existsSync(log) && readFileSync(log, 'utf8').includes(target), 10000),
      'the default application was not asked to open the report');
  });
});
