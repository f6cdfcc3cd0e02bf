// The smart analysis and the fleet analysis in the page: the results panel,
// the flag outlines in the scene, what empties them, and the fleet list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, withPage, screenshot } from './harness.mjs';

const env = useBrowser();
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };

// A readings file with coordinate columns: value(l, r, p) for every cell.
function readingsCsv(nL, nR, nP, value) {
  const lines = ['layer,row,position,value'];
  for (let l = 1; l <= nL; l++) for (let r = 1; r <= nR; r++) for (let p = 1; p <= nP; p++) lines.push(`${l},${r},${p},${value(l, r, p)}`);
  return Buffer.from(lines.join('\n') + '\n');
}

async function loadFile(page, name, buffer, cells) {
  await page.setInputFiles('#csvFile', { name, mimeType: 'text/csv', buffer });
  await page.waitForFunction((n) => window._cellInstMesh && window._cellInstMesh.count === n
    && !document.getElementById('loadingOverlay').classList.contains('show'), cells);
}

async function analyse(page) {
  await page.click('#btnAnalyse');
  await page.waitForFunction(() => document.getElementById('loadingLabel').textContent === 'ANALYSIS');
  await page.waitForFunction(() => !document.getElementById('loadingOverlay').classList.contains('show'));
}

// The flag outlines of the build: where they are and their colours. They are
// listed in the outline registry where the page names it (outlines drawn in
// batches are no scene children of their own), else found in the scene.
const outlines = (page) => page.evaluate(() => (window.outlines || window.scene.children).filter((o) => o.userData.isSmartFlag)
  .map((o) => ({ stackId: o.userData.stackId, li: o.userData.layerIdx, color: o.material.color.getHex(),
    x: +o.position.x.toFixed(4), y: +o.position.y.toFixed(4), z: +o.position.z.toFixed(4) })));

const panel = (page) => page.evaluate(() => {
  const q = (s) => document.querySelector('#analysisResults ' + s);
  return {
    score: q('.score-num')?.textContent,
    scoreColor: q('.score-num')?.style.color,
    of: q('.score-lbl')?.textContent,
    title: q('.score-meta-title')?.textContent,
    sub: [...document.querySelectorAll('#analysisResults .score-meta-sub > div')].map((d) => d.textContent),
    thresholds: q('.thresholds-line')?.textContent,
    cards: [...document.querySelectorAll('#analysisResults .insight-card')].map((c) => [c.className, c.querySelector('.ic-icon').textContent, c.querySelector('.ic-text').textContent]),
    pips: [...document.querySelectorAll('#analysisResults .flag-pip')].map((p) => [p.textContent, p.querySelector('.flag-sq').style.background]),
  };
});

test('demo data: the run fills the panel from its record and outlines exactly the flagged cells', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    assert.equal(await page.locator('#analysisSec').isVisible(), false, 'hidden while the stack is empty');
    await page.evaluate(() => document.getElementById('btnDemo').click());
    await page.waitForFunction(() => window._cellInstMesh && window._cellInstMesh.count === 480
      && !document.getElementById('loadingOverlay').classList.contains('show'));
    assert.equal(await page.locator('#btnAnalysisReport').isVisible(), false);
    await analyse(page);

    const rec = await page.evaluate(() => {
      const a = window._lastAnalysis;
      return { uScore: a.uScore, grade: a.scoreGrade, label: a.uLabel, n: a.allCount, oob: a.oob, outliers: a.outliers,
        insights: a.insights.map((i) => [i.type, i.icon, i.text]), fresh: Date.now() - a.generatedAt.getTime() < 60000 };
    });
    assert.equal(rec.n, 480);
    assert.ok(rec.fresh);
    const p = await panel(page);
    assert.equal(p.score, String(rec.uScore));
    assert.equal(p.title, `${rec.label} · Grade ${rec.grade}`);
    assert.equal(p.of, '/ 100');
    assert.equal(p.thresholds, 'A ≥85 · B ≥70 · C ≥50 · D <50');
    assert.deepEqual(p.cards.map(([cls, icon, text]) => [cls.replace('insight-card ', ''), icon, text]), rec.insights);
    assert.ok(rec.oob.length > 0, 'the demo stack runs out of the 8–18 band');
    assert.equal(p.pips[0][0], 'out of band');
    assert.equal(await page.locator('#btnAnalysisReport').isVisible(), true);

    // One outline per flagged cell, orange for out of band, purple for outliers.
    const lines = await outlines(page);
    assert.equal(lines.length, rec.oob.length + rec.outliers.length);
    assert.equal(lines.filter((l) => l.color === 0xf97316).length, rec.oob.length);
    assert.equal(lines.filter((l) => l.color === 0xa855f7).length, rec.outliers.length);
    assert.ok(lines.every((l) => l.stackId === 0));
    // Each outline sits on the cell whose key carries its flag, in its colour.
    const onCells = await page.evaluate(() => {
      const at = (o) => [o.x, o.y, o.z].map((v) => v.toFixed(3)).join();
      const cells = new Map(window._instanceMeta.map((m) => [at(m), m]));
      return window.outlines.filter((o) => o.userData.isSmartFlag).map((o) => {
        const m = cells.get(at(o.position));
        if (!m) return 'no cell';
        const key = [m.layer - 1, m.row - 1, 'ABCDEFGHIJKL'.indexOf(m.pos), m.stackId].join('-');
        return window.smartFlags.get(key) === (o.material.color.getHex() === 0xf97316 ? 'oob' : 'outlier') ? key : 'wrong flag ' + key;
      });
    });
    assert.equal(new Set(onCells).size, rec.oob.length + rec.outliers.length);
    assert.ok(onCells.every((k) => /^\d+-\d+-\d+-0$/.test(k)), onCells.filter((k) => !/^\d/.test(k)).join('; '));
    await page.evaluate(() => document.getElementById('analysisResults').scrollIntoView());
    await screenshot(page, 'analysis-demo');
  });
});

test('a known stack: exact texts, one purple outline on the outlier cell; a load drops flags and record', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    // Eight readings of 10 and 17.2 at row 2, position 3: mean 10.8,
    // σ 2.2627, cv 20.95 %, score 60 + 40 × 0.16195 = 66.48 → 66, C.
    await loadFile(page, 'outlier.csv', readingsCsv(1, 3, 3, (l, r, p) => (r === 2 && p === 3 ? 17.2 : 10)), 9);
    await analyse(page);
    assert.deepEqual(await panel(page), {
      score: '66',
      scoreColor: 'rgb(251, 146, 60)',
      of: '/ 100',
      title: 'Fair · Grade C',
      sub: ['In-band: 100% (9/9)', 'CV: 21.0%  ·  σ: 2.26', 'Score = 60% band adherence + 40% uniformity'],
      thresholds: 'A ≥85 · B ≥70 · C ≥50 · D <50',
      cards: [['insight-card warn', '⚠', '1 statistical outlier (>2σ) · worst: L1 R2 C = 17.2%']],
      pips: [['outlier', 'rgb(168, 85, 247)']],
    });
    const cell = await page.evaluate(() => {
      const m = window._instanceMeta.find((r) => r.layer === 1 && r.row === 2 && r.pos === 'C');
      return { x: +m.x.toFixed(4), y: +m.y.toFixed(4), z: +m.z.toFixed(4) };
    });
    assert.deepEqual(await outlines(page), [{ stackId: 0, li: 0, color: 0xa855f7, ...cell }]);
    assert.deepEqual(await page.evaluate(() => [...window.smartFlags]), [['0-1-2-0', 'outlier']]);

    // A new load: no outlines, an empty panel, and no record left to print.
    await loadFile(page, 'flat.csv', readingsCsv(1, 3, 3, () => 12), 9);
    assert.deepEqual(await outlines(page), []);
    assert.equal(await page.locator('#analysisResults').evaluate((e) => e.childElementCount), 0);
    assert.equal(await page.evaluate(() => window.smartActive), false);
    assert.equal(await page.evaluate(() => window._lastAnalysis), null);
    assert.equal(await page.locator('#btnAnalysisReport').isVisible(), false);

    // All equal and in band: 100, A, the one good insight, no legend.
    await analyse(page);
    const p = await panel(page);
    assert.deepEqual([p.score, p.title, p.sub[1], p.cards, p.pips],
      ['100', 'Excellent · Grade A', 'CV: 0.0%  ·  σ: 0.00', [['insight-card good', '✅', 'Excellent uniformity — no significant patterns or outliers detected']], []]);
  });
});

test('an open band side, and a change of reading order that empties the flags', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    // 5, 10, 19 with an empty minimum: only 19 is out (above 18).
    await loadFile(page, 'three.csv', readingsCsv(1, 1, 3, (l, r, p) => [5, 10, 19][p - 1]), 3);
    await page.fill('#smartMin', '');
    await analyse(page);
    const p = await panel(page);
    assert.deepEqual(p.cards.map((c) => c[2]), ['1 readings (33%) outside target ≤18% · all too high']);
    assert.equal(p.sub[0], 'In-band: 67% (2/3)');
    assert.equal(await page.evaluate(() => Number.isNaN(window._lastAnalysis.tMin)), true);
    assert.equal((await outlines(page)).length, 1);
    assert.doesNotMatch(await page.locator('#analysisResults').textContent(), /NaN|Infinity/);

    // The outlines are keyed by display cell: another reading order drops them.
    await page.evaluate(() => document.getElementById('cardOrderCol').click());
    await page.waitForFunction(() => window.mapReadOrder === 'colmajor' && window.smartFlags.size === 0);
    assert.deepEqual(await outlines(page), []);
    assert.equal(await page.locator('#analysisResults').evaluate((e) => e.childElementCount), 0);

    // Every reading 0, the minimum still open: all in band, no cv, so no
    // uniformity points: 60, C; the panel shows no NaN or Infinity.
    await loadFile(page, 'zeros.csv', readingsCsv(1, 2, 2, () => 0), 4);
    await analyse(page);
    const z = await panel(page);
    assert.deepEqual([z.score, z.title, z.sub[0], z.sub[1], z.cards.map((c) => c[2])],
      ['60', 'Fair · Grade C', 'In-band: 100% (4/4)', 'CV: —  ·  σ: 0.00', ['Excellent uniformity — no significant patterns or outliers detected']]);
    assert.doesNotMatch(await page.locator('#analysisResults').textContent(), /NaN|Infinity/);
  });
});

test('what drops the analysis drops the record it printed from: the report then asks for a run', async () => {
  // [what changes, how]
  const changes = [
    ['the reading order', (page) => page.evaluate(() => document.getElementById('cardOrderCol').click())],
    ['the analysed stack\'s bar count', async (page) => {
      await page.click('#btnSettings');
      await page.fill('#nLayManual', '3');
      await page.press('#nLayManual', 'Enter');
      await page.evaluate(() => document.getElementById('settingsClose').click());
    }],
    ['a new load', (page) => page.setInputFiles('#csvFile', { name: 'next.csv', mimeType: 'text/csv', buffer: readingsCsv(2, 2, 2, () => 12) })],
  ];
  for (const [what, change] of changes) {
    await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
      await loadFile(page, 'band.csv', readingsCsv(2, 2, 2, (l, r, p) => (l === 1 && p === 1 ? 25 : 10)), 8);
      await analyse(page);
      assert.equal(await page.evaluate(() => window._lastAnalysis.allCount), 8, what);
      assert.equal(await page.locator('#btnAnalysisReport').isVisible(), true, what);

      await change(page);
      await page.waitForFunction(() => window.smartFlags.size === 0 && !window.smartActive);
      assert.equal(await page.locator('#analysisResults').evaluate((e) => e.childElementCount), 0, what);
      // As before the first run: no record, no report button, and the
      // report itself opens no save window.
      assert.equal(await page.evaluate(() => window._lastAnalysis), null, what);
      assert.equal(await page.locator('#btnAnalysisReport').isVisible(), false, what);
      await page.evaluate(() => window.exportAnalysisReport());
      assert.equal(await page.locator('#reportSaveModal').isVisible(), false, what);

      // A new run brings both back.
      await analyse(page);
      assert.equal(await page.locator('#btnAnalysisReport').isVisible(), true, what);
      assert.equal(await page.evaluate(() => window._lastAnalysis === null), false, what);
    });
  }
});

test('fleet: hidden with one loaded stack, then every loaded stack graded side by side with the average', async () => {
  await withPage(env, { localStorage: SETTLED }, async ({ page }) => {
    // 11, 11, 10, 10: mean 10.5, σ 0.5, cv 4.76 %: 60 + 40 × 0.80952 = 92.38 → 92, A.
    await loadFile(page, 'North.csv', readingsCsv(1, 2, 2, (l, r) => (r === 1 ? 11 : 10)), 4);
    assert.equal(await page.locator('#fleetAnalysisSec').isVisible(), false);
    await page.evaluate(() => window.runFleetAnalysis());
    assert.equal(await page.locator('#reportToastPath').textContent(), 'Load at least 2 stacks to run Fleet Analysis.');
    assert.equal(await page.evaluate(() => window._lastFleetResults), null);

    // A second stack, and an empty third one that the fleet leaves out.
    await page.evaluate(() => {
      window.stacks.push(window.makeStack(1), window.makeStack(2));
      window.setActiveStack(1);
    });
    // Four readings of 20, all above 18: cv 0 → 40, D, 4 OOB.
    await loadFile(page, '<b>South</b>.csv', readingsCsv(1, 2, 2, () => 20), 8);
    assert.equal(await page.locator('#fleetAnalysisSec').isVisible(), true);

    // The smart analysis of South, then North made active: the outlines stay
    // on South and the panel keeps describing it.
    await analyse(page);
    await page.evaluate(() => window.setActiveStack(0));
    await page.waitForFunction(() => document.getElementById('loadingLabel').textContent === 'ACTIVE-STACK'
      && !document.getElementById('loadingOverlay').classList.contains('show'));
    const kept = await outlines(page);
    assert.deepEqual([kept.length, kept.every((o) => o.stackId === 1 && o.color === 0xf97316)], [4, true]);
    assert.equal((await panel(page)).score, '40');

    // An empty minimum is 8 for the fleet.
    await page.fill('#smartMin', '');
    await page.click('#btnFleetAnalyse');

    const fleet = await page.evaluate(() => ({
      avgTile: [document.querySelector('.fleet-avg-tile').textContent, document.querySelector('.fleet-avg-tile').style.background],
      avgTitle: document.querySelector('.fleet-avg-title').textContent,
      avgSub: document.querySelector('.fleet-avg-sub').textContent,
      thresholds: document.querySelector('#fleetResults .thresholds-line').textContent,
      rows: [...document.querySelectorAll('.fleet-row')].map((r) => [r.querySelector('.fleet-row-tile').textContent,
        r.querySelector('.fleet-row-tile').style.background, r.querySelector('.fleet-row-name').textContent, r.querySelector('.fleet-row-sub').textContent]),
      markup: document.querySelectorAll('#fleetResults b').length,
      last: { n: window._lastFleetResults.results.length, tMin: window._lastFleetResults.tMin, tMax: window._lastFleetResults.tMax,
        names: window._lastFleetResults.results.map((r) => r.st.name) },
    }));
    // (92 + 40) / 2 = 66 → C on #fb923c.
    assert.deepEqual(fleet, {
      avgTile: ['C', 'rgb(251, 146, 60)'],
      avgTitle: 'Fleet Average',
      avgSub: '66/100 \u00a0·\u00a0 2 stacks',
      thresholds: 'A ≥85 · B ≥70 · C ≥50 · D <50',
      rows: [
        ['A', 'rgb(74, 222, 128)', 'North', '92/100 · Excellent · 0 OOB'],
        ['D', 'rgb(248, 113, 113)', '<b>South</b>', '40/100 · Poor · 4 OOB'],
      ],
      markup: 0,
      last: { n: 2, tMin: 8, tMax: 18, names: ['North', '<b>South</b>'] },
    });
    assert.equal(await page.locator('#btnFleetReport').isVisible(), true);
    await page.locator('#fleetResults').scrollIntoViewIfNeeded();
    await screenshot(page, 'fleet-two-stacks');
  });
});
