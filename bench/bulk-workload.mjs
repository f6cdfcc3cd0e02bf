// The bulk loader's workload, shared by the page and the host benchmarks: a
// folder of 24 readings files of 480 readings (10 bars × 8 rows × 6 positions,
// with coordinate columns), and the page-side run from the folder pick to the
// built kiln.
export const FILE_COUNT = 24;
export const READINGS = 480;

export function readingsFile(k) {
  const lines = ['Layer,Row,Position,Value'];
  for (let l = 1; l <= 10; l++) for (let r = 1; r <= 8; r++) for (let p = 1; p <= 6; p++) {
    lines.push(`${l},${r},${p},${(8 + l * 1.3 + r * 0.2 + p * 0.1 + (k % 5) * 0.4).toFixed(1)}`);
  }
  return lines.join('\n') + '\n';
}

export const fileName = (k) => `probe ${k + 1}.csv`;

// Runs in the page as the body of an async function; args: the folder, the
// number of files, the number of cells. Only the dialog member is stood in
// for: the folder listing and the reads are whatever file service the page
// has. Times in ms from the folder pick: to the last file in its slot
// (taken when the final status text is written), and to the end of the
// scene build that Load All asks for (Load All is clicked at once); then
// from the end of that build to the first frame drawn after it (the
// renderer's time, which on these machines is a software one). Also the
// number of scene builds from the pick on and the status texts shown.
export const MEASURE = `
  const [folder, total, cells] = args;
  const frame = () => new Promise((ok) => requestAnimationFrame(() => ok()));
  let t0 = 0;
  window.__HOST__.dialog = { ...(window.__HOST__.dialog || {}), open: async () => { t0 = performance.now(); return folder; } };
  const statusEl = document.getElementById('blkStatus');
  const texts = [];
  let tLoaded = 0;
  const loaded = new Promise((ok) => {
    new MutationObserver((records, mo) => {
      texts.push(statusEl.textContent);
      if (statusEl.textContent.endsWith('loaded from folder')) { tLoaded = performance.now(); mo.disconnect(); ok(); }
    }).observe(statusEl, { childList: true, characterData: true, subtree: true });
  });
  const builds = window._sceneBuilds.count;
  document.getElementById('btnBulkLoader').click();
  document.getElementById('blkFolder').click();
  await loaded;
  document.getElementById('blkApply').click();
  while (!(window.stacks.length === total && window._cellInstMesh && window._cellInstMesh.count === cells
    && window._sceneBuilds.lastEnd > tLoaded)) await new Promise((ok) => setTimeout(ok, 5));
  const built = window._sceneBuilds.lastEnd;
  while (document.getElementById('loadingOverlay').classList.contains('show')) await frame();
  const drawn = performance.now();
  return {
    folderLoad: tLoaded - t0, pickToKiln: built - t0, firstFrame: drawn - built, builds: window._sceneBuilds.count - builds,
    buildMs: window._sceneBuilds.lastEnd - window._sceneBuilds.lastStart,
    statusTexts: texts.length, firstStatus: texts[0], lastStatus: texts[texts.length - 1],
  };`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round = (v) => Math.round(v * 10) / 10;

export function printFigures(bench, runs, extra = {}) {
  const line = (figure, value, unit, more = {}) => console.log(JSON.stringify({ bench, figure, value, unit, ...extra, ...more }));
  const n = runs.length;
  const med = (k) => round(median(runs.map((r) => r[k])));
  line('bulk_folder_load_ms', med('folderLoad'), 'ms', { runs: n, samples: runs.map((r) => Math.round(r.folderLoad)), note: `folder pick to ${FILE_COUNT} files of ${READINGS} readings in their slots` });
  line('bulk_pick_to_kiln_ms', med('pickToKiln'), 'ms', { runs: n, target_ms: 2000, samples: runs.map((r) => Math.round(r.pickToKiln)), note: 'folder pick, folder load, Load All, to the end of the scene build' });
  line('bulk_scene_build_ms', med('buildMs'), 'ms', { runs: n, cells: FILE_COUNT * READINGS });
  line('bulk_first_frame_ms', med('firstFrame'), 'ms', { runs: n, samples: runs.map((r) => Math.round(r.firstFrame)), note: 'end of the build to the first frame drawn (software rendering here)' });
  line('bulk_scene_builds', Math.max(...runs.map((r) => r.builds)), 'builds', { runs: n, note: 'scene builds from the pick to the built kiln, most of any run' });
  line('bulk_status_updates', Math.min(...runs.map((r) => r.statusTexts)), 'texts', { runs: n, first: runs[0].firstStatus, last: runs[0].lastStatus });
}
