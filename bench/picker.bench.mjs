// Column picker on wide files: a readings file whose header names no known
// value column, dropped on the drop zone of the built page in headless
// Chromium. Three figures per workload: from the file's text being read to
// the picker showing its cards (the time the page is busy and does not
// answer; the target is on this one), from the drop to the first frame after
// that (the file read included), and the page's main-thread CPU time over
// the same stretch, which other work on the machine hardly changes. The
// machine's load average goes with each line, since such work stretches the
// two wall-clock figures.
import { loadavg } from 'node:os';
import { startServer, launchBrowser } from '../tests/browser/harness.mjs';

const ROWS = 20_000;
const WORKLOADS = [60, 200];
const RUNS = 5;
const TARGET_MS = { 200: 300 };
const SETTLED = { tarnwell_eula_accepted_v3: '1', trnwl_kiln_walk_configured: '1', tarnwell_settings_seen_v3: '1' };

// Runs in the page: a fixed-seed file of `cols` columns, an index column
// first, readings with one decimal after it, under sensor names.
function makeFile({ cols, rows }) {
  let seed = 99;
  const rand = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  const lines = [Array.from({ length: cols }, (_, c) => (c === 0 ? 'Sample' : `Sensor ${c}`)).join(',')];
  for (let r = 1; r <= rows; r++) {
    const cells = [String(r)];
    for (let c = 1; c < cols; c++) cells.push((6 + rand() * 26).toFixed(1));
    lines.push(cells.join(','));
  }
  // When the drop zone's read of the file completes.
  const text = Blob.prototype.text;
  Blob.prototype.text = function () {
    return text.call(this).then((t) => {
      window.__textAt = performance.now();
      return t;
    });
  };
  window.__wideFile = new File([lines.join('\n') + '\n'], `wide_${cols}.csv`, { type: 'text/csv' });
}

// Runs in the page: drops the file on the drop zone and resolves with the
// time to the picker's first frame, then cancels the picker.
function dropAndTime(cols) {
  return new Promise((resolve) => {
    const modal = document.getElementById('colPickerModal');
    const dz = document.getElementById('dz');
    const dt = new DataTransfer();
    dt.items.add(window.__wideFile);
    const obs = new MutationObserver(() => {
      if (modal.style.display === 'none') return;
      obs.disconnect();
      const shown = performance.now();
      requestAnimationFrame(() => {
        const painted = performance.now();
        const cards = document.querySelectorAll('#colPickerCols .tw-col-card').length;
        document.getElementById('colPickerCancel').click();
        resolve({ shown: shown - t0, painted: painted - t0, busy: shown - window.__textAt, cards, expected: cols });
      });
    });
    obs.observe(modal, { attributes: true, attributeFilter: ['style'] });
    const t0 = performance.now();
    dz.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round1 = (x) => Math.round(x * 10) / 10;

const server = await startServer();
const browser = await launchBrowser();
try {
  for (const cols of WORKLOADS) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, SETTLED);
    const page = await context.newPage();
    // A busy machine can take a while to load the page; the figures start after it.
    await page.goto(server.url, { waitUntil: 'load', timeout: 180_000 });
    await page.evaluate(makeFile, { cols, rows: ROWS });
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
    const threadTime = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value;
    const runs = [];
    for (let i = 0; i < RUNS; i++) {
      const before = await threadTime();
      const r = await page.evaluate(dropAndTime, cols);
      r.cpu = (await threadTime() - before) * 1000;
      if (r.cards !== r.expected) throw new Error(`${cols} columns: ${r.cards} cards offered`);
      runs.push(r);
    }
    await context.close();
    const base = { bench: 'column_picker', workload: `${cols}x${ROWS}`, unit: 'ms', runs: RUNS, loadavg: round1(loadavg()[0]) };
    const busy = runs.map((r) => r.busy);
    const line = { ...base, figure: 'text_to_picker_ms', value: round1(median(busy)), samples: busy.map(Math.round) };
    if (TARGET_MS[cols]) line.target = `<= ${TARGET_MS[cols]}`;
    console.log(JSON.stringify(line));
    for (const [figure, key] of [['drop_to_picker_frame_ms', 'painted'], ['main_thread_cpu_ms', 'cpu']]) {
      const xs = runs.map((r) => r[key]);
      console.log(JSON.stringify({ ...base, figure, value: round1(median(xs)), samples: xs.map(Math.round) }));
    }
  }
} finally {
  await browser.close();
  await server.close();
}
