// Kiln switch benchmark: two kilns of 12 default stacks (10 bars × 8 rows × 6
// positions, 5,760 readings each), switched back and forth through the tab
// bar's own operation in headless Chromium with software WebGL. One JSON line
// per figure: the switch call itself (snapshot, restore, controls and panels),
// until its rebuild has run, and until the overlay is gone on the next frame.
import { loadavg } from 'node:os';
import { startServer, launchBrowser } from '../tests/browser/harness.mjs';

const SWITCHES = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function print(figure, value, unit, extra = {}) {
  console.log(JSON.stringify({ bench: 'kiln-switch', figure, value, unit, ...extra }));
}

// Runs in the page: the live kiln gets 12 loaded default stacks in rows of
// four, readings from a fixed seed.
function fillLiveKiln(seedStart) {
  let seed = seedStart;
  const rand = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const list = [];
  for (let s = 0; s < 12; s++) {
    const st = window.makeStack(s);
    Object.assign(st, { posX: (s % 4) * (st.barW + 4), posZ: Math.floor(s / 4) * (st.barL + 4) });
    st.data = Array.from({ length: 480 }, () => Math.round((8 + rand() * 14) * 10) / 10);
    list.push(st);
  }
  window.stacks = list;
  window.activeStackId = 0;
}

// Runs in the page: one switch, timed to the end of its rebuild (the build
// replaces the cell mesh; a zero-delay poll sees it as soon as the build's
// task ends) and to the frame that takes the overlay away.
function timedSwitch(to) {
  return new Promise((resolve) => {
    const overlay = document.getElementById('loadingOverlay');
    const mesh = window._cellInstMesh;
    const t0 = performance.now();
    window.switchKiln(to);
    const call = performance.now() - t0;
    let built = null;
    const poll = () => {
      if (window._cellInstMesh && window._cellInstMesh !== mesh) built = performance.now() - t0;
      else setTimeout(poll, 0);
    };
    setTimeout(poll, 0);
    const wait = () => {
      if (built !== null && !overlay.classList.contains('show')) {
        resolve({ call, built, shown: performance.now() - t0, cells: window._cellInstMesh.count });
      } else {
        requestAnimationFrame(wait);
      }
    };
    requestAnimationFrame(wait);
  });
}

const server = await startServer();
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    for (const [k, v] of [['tarnwell_eula_accepted_v3', '1'], ['trnwl_kiln_walk_configured', '1'], ['tarnwell_settings_seen_v3', '1']]) localStorage.setItem(k, v);
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.kilns && window.kilns.length === 1 && window.renderer);

  await page.evaluate(fillLiveKiln, 1);
  await page.evaluate(() => window.addNewKiln());
  await page.evaluate(fillLiveKiln, 2);
  // One switch each way first, so both kilns have been built once.
  for (const to of [0, 1]) await page.evaluate(timedSwitch, to);
  const runs = [];
  for (let i = 0; i < SWITCHES; i++) runs.push(await page.evaluate(timedSwitch, i % 2 === 0 ? 0 : 1));
  if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
  if (runs.some((r) => r.cells !== 5760)) throw new Error(`a switched kiln showed ${runs.map((r) => r.cells)} cells, not 5760`);

  // Other work on the machine stretches every wall-clock figure; the load
  // average goes with each line so a figure can be read against it.
  const tag = { workload: 'kiln of 12 default stacks', cells: 5760, note: `median of ${SWITCHES} switches`, loadavg: Math.round(loadavg()[0] * 10) / 10 };
  print('switch_call_ms_12x480', Math.round(median(runs.map((r) => r.call)) * 10) / 10, 'ms',
    { ...tag, what: 'switchKiln: snapshot, checked restore, controls, panels; the rebuild is asked for' });
  print('switch_built_ms_12x480', Math.round(median(runs.map((r) => r.built))), 'ms',
    { ...tag, what: 'until the scene rebuild has run (30 ms overlay delay included)' });
  print('switch_shown_ms_12x480', Math.round(median(runs.map((r) => r.shown))), 'ms',
    { ...tag, what: 'until the first frame after the rebuild has taken the overlay away' });
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
