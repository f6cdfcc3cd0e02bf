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
    const r = await host.run(`
      window.openHeatmap(1);
      await new Promise((ok) => setTimeout(ok, 300));
      document.getElementById('hpExportPDF').click();
      await new Promise((ok) => setTimeout(ok, 50));
      document.getElementById('pdfPickPrint').click();
      return document.getElementById('hpExportPDF').textContent;`);
    assert.deepEqual(r, { ok: true, value: '⏳ Building…' });
    await answerSaveDialog('Save PDF Export', target);
    const written = await host.waitFor(() => existsSync(target), 30000);
    const button = (await host.run('return document.getElementById("hpExportPDF").textContent;')).value;
    assert.ok(written, `the report was not written; the button reads "${button}"`);
    const state = async () => (await host.run(`return [document.getElementById('hpExportPDF').textContent,
      document.getElementById('reportToastTitle').textContent, document.getElementById('reportToastPath').textContent,
      document.getElementById('reportSaveToast').style.cursor, window._pdfPrintMode];`)).value;
    assert.ok(await host.waitFor(async () => (await state())[0] === '✓ Saved', 10000));
    assert.deepEqual(await state(), ['✓ Saved', 'Saved', 'File saved — click here to open it', 'pointer', false]);
    const info = execFileSync('pdfinfo', [target], { encoding: 'utf8' });
    assert.match(info, /Pages:\s+2/);
    const text = execFileSync('pdftotext', ['-enc', 'UTF-8', target, '-'], { encoding: 'utf8' });
    assert.match(text, /Moisture Report — Layer 2/);
    assert.match(text, /Suszarnia Łódź/);
    assert.match(text, /Page 2 of 2/);
  });

  test('the analysis report: Browse in the save window, Save, the saved-report toast opens the file', async () => {
    const target = join(home, 'Documents', 'Analysis report.pdf');
    let r = await host.run(`
      window.closeHeatmap();
      document.getElementById('btnAnalysisReport').click();
      await new Promise((ok) => setTimeout(ok, 50));
      document.getElementById('pdfPickDark').click();
      await new Promise((ok) => setTimeout(ok, 100));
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
    const toast = async () => (await host.run(`return [document.getElementById('reportToastTitle').textContent,
      document.getElementById('reportToastPath').textContent, document.querySelectorAll('.toast-open-hint').length,
      document.getElementById('btnAnalysisReport').textContent];`)).value;
    assert.ok(await host.waitFor(async () => (await toast())[0] === 'Report Saved Successfully', 10000));
    assert.deepEqual(await toast(), ['Report Saved Successfully', `Saved to: ${target}`, 1, 'Saved']);
    const text = execFileSync('pdftotext', ['-enc', 'UTF-8', target, '-'], { encoding: 'utf8' });
    assert.match(text, /SMART ANALYSIS REPORT/);
    assert.match(text, /Suszarnia Łódź/);
    // a click on the toast opens the file with the default application
    await host.run('document.getElementById("reportSaveToast").click(); return true;');
    const log = join(home, 'opened.log');
    assert.ok(await host.waitFor(() => existsSync(log) && readFileSync(log, 'utf8').includes(target), 10000),
      'the default application was not asked to open the report');
  });
});
