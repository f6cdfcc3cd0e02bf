// Page-side helpers for the project and export tests: put a whole workspace
// into the page, read everything the workspace consists of back out, and
// wait for a rebuild to finish.

// Runs in the page: makes `ws` ({ kilns, activeKilnId }, stored forms) the
// live workspace, its active kiln live, and rebuilds.
export function installWorkspace(ws) {
  const copy = (v) => JSON.parse(JSON.stringify(v));
  const live = ws.kilns[ws.activeKilnId];
  window.stacks = live.stacks.map((s) => {
    const st = window.makeStack(s.id);
    Object.assign(st, copy(s), { visibleLayers: new Set(s.visibleLayers) });
    return st;
  });
  window.activeStackId = live.activeStackId;
  for (const [k, v] of Object.entries(live.globals)) window[k] = v;
  for (const [k, v] of Object.entries(live.mapping)) window[k] = v;
  Object.assign(window.orientLabels, live.compass);
  Object.assign(window.orb, live.camera);
  window.kilns = copy(ws.kilns);
  window.activeKilnId = ws.activeKilnId;
  window.renderKilnTabs();
  window.renderStackManagerSidebar();
  window.autoCameraDone = true;
  window.buildScene();
}

// Runs in the page: everything a project open may change, and what shows it.
export function workspaceState() {
  const byId = (id) => document.getElementById(id);
  const stored = (st) => ({
    id: st.id, name: st.name, color: st.color, notes: st.notes, data: st.data, nLayers: st.nLayers, nRows: st.nRows,
    nPos: st.nPos, barL: st.barL, barW: st.barW, barH: st.barH, barGap: st.barGap, posX: st.posX, posY: st.posY,
    posZ: st.posZ, visibleLayers: [...st.visibleLayers],
  });
  const o = window.orb;
  return JSON.parse(JSON.stringify({
    stacks: window.stacks.map(stored),
    activeStackId: window.activeStackId,
    globals: window._kilnGlobals(),
    mapping: { mapLayerDir: window.mapLayerDir, mapRowDir: window.mapRowDir, mapReadOrder: window.mapReadOrder, mapPosDir: window.mapPosDir },
    compass: { ...window.orientLabels },
    orb: { theta: o.theta, phi: o.phi, r: o.r, px: o.px, py: o.py, pz: o.pz, panX: o.panX, panY: o.panY },
    kilns: window.kilns,
    activeKilnId: window.activeKilnId,
    tabs: [...document.querySelectorAll('#kilnTabBar .kiln-tab')].map((t) => t.textContent),
    listNames: [...document.querySelectorAll('#stackList [data-stack-name]')].map((f) => f.value),
    controls: {
      minT: byId('minT').value, maxT: byId('maxT').value,
      scheme: [...document.querySelectorAll('.sc.on')].map((b) => b.dataset.s),
      sOp: byId('sOp').value, vOp: byId('vOp').textContent, sEd: byId('sEd').value, vEd: byId('vEd').textContent,
      on: ['tVal', 'tEdge', 'tBox', 'tGap', 'tAnn', 'tFloor', 'tCompass'].filter((id) => byId(id).classList.contains('on')),
      compassBox: byId('compassBox').style.display,
      layout: ['sLay', 'nLayManual', 'sRow', 'nRowManual', 'sPos', 'nPosManual', 'sGap'].map((id) => byId(id).value),
      vGap: byId('vGap').textContent,
      labels: [...document.querySelectorAll('.cmp-inp')].map((i) => [i.dataset.key, i.value]),
      mapCards: [...document.querySelectorAll('.map-card.on')].map((c) => c.dataset.map + '=' + c.dataset.val),
    },
    storage: { mapping: localStorage.getItem('tarnwell_mapping_v1'), compass: localStorage.getItem('tarnwell_compass_v1') },
  }));
}

// Waits until the requested rebuild has run and its overlay has gone.
export async function settled(page) {
  await page.waitForFunction(() => !document.getElementById('loadingOverlay').classList.contains('show'));
}

// The text of what a click on `selector` downloads, and the download.
export async function downloadOf(page, selector, timeout = 30000) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout }), page.click(selector, { timeout })]);
  const { readFile } = await import('node:fs/promises');
  const path = await download.path();
  return { name: download.suggestedFilename(), bytes: await readFile(path), text: await readFile(path, 'utf8') };
}

// Opens `text` as the project file `name` through the Open button and the
// file input, confirming the warning when the live kiln holds readings.
export async function openThroughInput(page, text, name = 'project.trnwl') {
  const needsConfirm = await page.evaluate(() => window.stacks.some((s) => s.data.length > 0));
  const click = needsConfirm
    ? page.click('#btnLoadProject').then(() => page.click('#projectOpenConfirm >> text=Open Anyway'))
    : page.click('#btnLoadProject');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), click]);
  await chooser.setFiles({ name, mimeType: 'application/json', buffer: Buffer.from(text) });
}

export const toastState = (page) => page.evaluate(() => ({
  display: document.getElementById('reportSaveToast').style.display,
  title: document.getElementById('reportToastTitle').textContent,
  msg: document.getElementById('reportToastPath').textContent,
  cursor: document.getElementById('reportSaveToast').style.cursor,
}));

// Runs in the page, before its scripts or later: from then on every text a
// button shows is recorded with its disabled state and the text colour it
// shows with it (once its colour transition has run, under the pointer when
// the pointer is there), so a result text that lasts 2.5 s can be checked
// however slowly the test runs. Run again on the same page, it starts the
// record afresh.
export function recordButtonTexts() {
  if (window.__buttonTexts) {
    window.__buttonTexts.length = 0;
    return;
  }
  window.__buttonTexts = [];
  const watch = () => new MutationObserver((records) => {
    for (const r of records) {
      const b = r.target.nodeType === 1 ? r.target : r.target.parentElement;
      if (!b || b.tagName !== 'BUTTON' || !b.id) continue;
      for (const a of b.getAnimations()) if (a instanceof CSSTransition) a.finish();
      window.__buttonTexts.push([b.id, b.textContent, b.disabled, getComputedStyle(b).color]);
    }
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
  if (document.body) watch();
  else document.addEventListener('DOMContentLoaded', watch);
}

// Waits until button `id` has shown `text` (disabled, as a result text is);
// resolves to the text colour it showed then. `timeout` is for results that
// follow a long build, such as a report's.
export async function buttonShowed(page, id, text, { timeout } = {}) {
  const seen = await page.waitForFunction(([i, t]) => {
    const hit = window.__buttonTexts.find(([bi, bt, off]) => bi === i && bt === t && off);
    return hit ? hit[3] : false;
  }, [id, text], { timeout });
  return seen.jsonValue();
}

// Init scripts run one after the other as one script.
export const initScripts = (...fns) => fns.map((f) => `(${f})();`).join('\n');
