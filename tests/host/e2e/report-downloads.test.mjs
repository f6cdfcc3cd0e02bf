// End to end: a report saved from the save window without Browse goes to the
// web view as a download, and the real host decides where it lands: beside a
// file of the same name as "name (1).pdf", or nowhere when no Downloads
// folder is permitted. The page says what the host did, never more.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, removeHome, startHost, pageHelpers } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;

// Every file under `dir`, web data and caches aside.
function filesUnder(dir, prefix = '') {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const rel = prefix + entry.name;
    if (['.cache', '.local', '.config'].includes(rel)) continue;
    if (entry.isDirectory()) out.push(...filesUnder(join(dir, entry.name), rel + '/'));
    else out.push(rel);
  }
  return out.sort();
}

// One stack with readings and its analysis run; every text the analysis
// report's button and the toast's two lines take is recorded in order, the
// button's each with the toast line of that moment.
const SET_UP = `
  const st = Object.assign(window.makeStack(0), {
    name: 'Kiln North', nLayers: 3, nRows: 8, nPos: 6, data: Array.from({ length: 144 }, (_, i) => 10 + (i % 13) * 0.8) });
  window.stacks = [st];
  window.activeStackId = 0;
  window.renderStackManagerSidebar();
  window.setActiveStack(0);
  window.runSmartAnalysis();
  window.__seen = { button: [], title: [], line: [] };
  const line = document.getElementById('reportToastPath');
  const watch = (el, list, withLine) => new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) list.push(withLine ? [n.textContent, line.textContent] : n.textContent);
  }).observe(el, { childList: true });
  watch(document.getElementById('btnAnalysisReport'), window.__seen.button, true);
  watch(document.getElementById('reportToastTitle'), window.__seen.title, false);
  watch(line, window.__seen.line, false);
  return 'Tarnwell_Analysis_Kiln_North_' + window._lastAnalysis.generatedAt.toISOString().slice(0, 10) + '.pdf';`;

// The operator's way: the report control, Dark in the picker, Save PDF in
// the save window, which proposes the report's own name.
const SAVE_FROM_WINDOW = `
  const until = async (f) => { while (!f()) await new Promise((ok) => setTimeout(ok, 20)); };
  const btn = document.getElementById('btnAnalysisReport');
  await until(() => !btn.disabled);
  btn.click();
  await until(() => document.getElementById('pdfPickerToast').style.display !== 'none');
  document.getElementById('pdfPickDark').click();
  await until(() => document.getElementById('reportSaveModal').style.display === 'flex');
  const proposed = document.getElementById('reportSaveName').value;
  document.getElementById('reportSaveConfirm').click();
  return proposed;`;

const seen = (page) => page('return window.__seen;');

describe('a report downloaded from the save window, with a Downloads folder', () => {
  let home;
  let host;
  before(async () => {
    home = makeHome();
    host = await startHost(HOST, home);
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
  });
  const { page, until } = pageHelpers(() => host);

  test('saved twice: each toast names the file the host wrote, the second "… (1).pdf"', { timeout: 180000 }, async () => {
    const name = await page(SET_UP);
    const base = name.replace(/\.pdf$/, '');
    const lines = [];
    for (const [i, expected] of [name, `${base} (1).pdf`].entries()) {
      const before = (await seen(page)).line.length;
      assert.equal(await page(SAVE_FROM_WINDOW), name);
      await until(`return window.__seen.line.length > ${before};`, 'the save showed nothing', 60000);
      lines.push((await seen(page)).line.slice(before));
      await until(`const b = window.__seen.button;
        return b.filter(([t]) => t === 'Saved').length === ${i + 1} && b.at(-1)[0] === 'Export Analysis Report';`,
      'the button did not come back', 30000);
      assert.ok(await host.waitFor(() => filesUnder(home).includes(`Downloads/${expected}`), 30000),
        `${expected} not in ${filesUnder(home)}`);
    }
    assert.deepEqual(lines, [[`Saved to Downloads as: ${name}`], [`Saved to Downloads as: ${base} (1).pdf`]]);
    assert.deepEqual(filesUnder(home).filter((f) => f.startsWith('Downloads/')), [`Downloads/${base} (1).pdf`, `Downloads/${name}`]);
    for (const f of [name, `${base} (1).pdf`]) {
      const bytes = readFileSync(join(home, 'Downloads', f));
      assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-', f);
      assert.ok(statSync(join(home, 'Downloads', f)).size > 1000, f);
    }
    // "Saved" came with the toast of the file written, never before it
    const { button, title } = await seen(page);
    assert.deepEqual(button.filter(([t]) => t === 'Saved'),
      [['Saved', `Saved to Downloads as: ${name}`], ['Saved', `Saved to Downloads as: ${base} (1).pdf`]]);
    assert.deepEqual(title, ['Report Saved Successfully', 'Report Saved Successfully']);
  });
});

describe('a report downloaded from the save window, without a Downloads folder', () => {
  let home;
  let host;
  before(async () => {
    home = makeHome();
    // No user-dirs file: the web view would download into home itself, which
    // the host does not permit.
    rmSync(join(home, '.config/user-dirs.dirs'));
    host = await startHost(HOST, home);
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
  });
  const { page, until } = pageHelpers(() => host);

  test('the toast is the error with the host\'s reason, no "Saved" anywhere, and nothing is written', { timeout: 180000 }, async () => {
    await page(SET_UP);
    const files = filesUnder(home);
    await page(SAVE_FROM_WINDOW);
    await until('return window.__seen.title.length > 0;', 'the save showed nothing', 60000);
    await until('return document.getElementById("btnAnalysisReport").disabled === false;', 'the button did not come back', 30000);
    const { button, title, line } = await seen(page);
    assert.deepEqual(title, ['Error']);
    assert.deepEqual(line, ['Could not save the report: No Downloads folder to save in']);
    assert.deepEqual(button.map(([t]) => t), ['⏳ Generating…', 'Export Analysis Report', 'Saving...', 'Export Analysis Report']);
    assert.deepEqual(filesUnder(home), files);
    assert.equal(await page('return location.href;'), 'app://localhost/index.html');
  });
});
