// Report benchmark: the built page in headless Chromium builds the three big
// reports in the dark look (what the picker's Dark choice runs) and prints
// one JSON line per figure: the time in the page from the start of the export
// until the file is downloaded (layer report, its 50 ms pause included) or
// its save window is shown (analysis and facility reports), and the size of
// the saved file.
//   layer report of a 50 by 50 by 26 stack (51 pages)
//   analysis report of a 65,000-reading stack with 10 % out of band
//   facility report of 3 kilns of 12 stacks of 480 readings
import { readFile } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import { startServer, launchBrowser, openPage } from '../tests/browser/harness.mjs';

const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };
const RUNS = 3;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function print(figure, value, unit, extra = {}) {
  console.log(JSON.stringify({ bench: 'reports', figure, value, unit, ...extra }));
}

// Runs in the page: a 50 x 50 x 26 stack around 12 % with every tenth reading
// at 19 to 23 % (out of the 8 to 18 band), two more kilns of 12 stacks each.
function setUp() {
  const make = (id, name, [nL, nR, nP], oobEvery) => {
    const st = window.makeStack(id);
    Object.assign(st, { name, nLayers: nL, nRows: nR, nPos: nP });
    st.data = Array.from({ length: nL * nR * nP }, (_, i) => (i % oobEvery === 7
      ? 19 + (i % 40) / 10 : Math.round((10 + ((i * 7919) % 40) / 10) * 10) / 10));
    return st;
  };
  const twelve = (k) => Array.from({ length: 12 }, (_, s) => make(s, `K${k + 1} Stack ${s + 1}`, [10, 8, 6], 20 + k + s));
  window.stacks = [make(0, 'Kiln 1 North', [50, 50, 26], 10)];
  window.activeStackId = 0;
  window.minT = 6;
  window.maxT = 24;
  window.kilns = [window.snapshotCurrentKiln(), { ...window.snapshotCurrentKiln(), name: 'Kiln 2', stacks: twelve(1) },
    { ...window.snapshotCurrentKiln(), name: 'Kiln 3', stacks: twelve(2) }];
  window.kilns[0].name = 'Kiln 1';
  window.activeKilnId = 0;
  window.renderKilnTabs();
  window.runSmartAnalysis();
  // the facility report takes the live kiln from the page: twelve stacks too
  window.__facilityKiln = () => {
    window.stacks = twelve(0);
    window.activeStackId = 0;
  };
}

// Times one export inside the page, from its start until the file is
// downloaded (layer report) or its save window is shown, then saves it.
async function timed(page, exportName, viaWindow) {
  const downloaded = page.waitForEvent('download');
  const ms = await page.evaluate(async (name) => {
    const t0 = performance.now();
    await window[name]();
    return performance.now() - t0;
  }, exportName);
  if (viaWindow) await page.click('#reportSaveConfirm');
  const d = await downloaded;
  const path = await d.path();
  const bytes = (await readFile(path)).length;
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [path], { encoding: 'utf8' }))[1]);
  return { ms: Math.round(ms), bytes, pages };
}

const server = await startServer();
const browser = await launchBrowser();
const env = { server, browser };
try {
  // a busy machine can take longer than the default to load the page once
  const { page, context } = await openPage(env, { localStorage: SETTLED, waitFor: 'commit' });
  await page.waitForLoadState('load', { timeout: 180000 });
  page.setDefaultTimeout(180000);
  await page.evaluate(setUp);
  // the analysis rebuilds the 65,000-cell scene; let it finish before timing
  await page.waitForFunction(() => window._cellInstMesh && window._cellInstMesh.count === 65000
    && !document.getElementById('loadingOverlay').classList.contains('show'));
  // The software renderer takes seconds per frame of 65,000 cells and 6,500
  // flag outlines (the scene bench measures frames); with the scene hidden
  // the report figures are the reports' own.
  await page.evaluate(() => { window.scene.visible = false; });
  await page.evaluate(() => { window.exportAllLayersPDF = () => window.exportLayerPDF(true); });
  const cases = [
    ['layer_report_50x50x26', 'exportAllLayersPDF', false, () => {}],
    ['analysis_report_65000_10pct_oob', 'exportAnalysisReport', true, () => {}],
    ['facility_report_3x12_stacks', 'exportMultiKilnReport', true, () => page.evaluate(() => window.__facilityKiln())],
  ];
  for (const [name, exportName, viaWindow, prepare] of cases) {
    await prepare();
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await timed(page, exportName, viaWindow));
    print(`${name}_ms`, median(runs.map((r) => r.ms)), 'ms', { first: runs[0].ms, pages: runs[0].pages });
    print(`${name}_bytes`, runs[0].bytes, 'bytes', { pages: runs[0].pages });
  }
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
