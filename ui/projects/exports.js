// PNG and CSV export: the header's two export buttons, through the host's
// save dialog and file service in desktop mode, else as downloads.
import { stacks, S } from '../model/workspace.js';
import { display } from '../model/display-settings.js';
import { csvExportText, csvFileName, exportedStacks, pngFileName } from '../model/csv-export.js';
import { _localDateStr } from '../model/local-date.js';
import { firstChars } from '../model/text-cut.js';
import { renderer, camera } from '../view/renderer.js';
import { scene } from '../scene/scene-root.js';
import { showAppToast } from '../workspace/toast.js';
import { isDesktopMode, saveThroughHost, errorText } from './host-bridge.js';
import { exportToast, savedFileToast, downloadWithFeedback } from './save-feedback.js';
import { downloadBlob } from './downloads.js';

// ---------------------------------------------------------------------------
// PNG.

// Renders once at twice the viewport's size and takes the picture, all before
// anything can wait, so no animation frame sees the doubled buffer. The
// canvas's bitmap is copied when toBlob is called; only the encoding runs
// later. The size reported is the drawing buffer's, which WebGL may have
// clamped below what was asked for: it is the size of the file.
export function capturePng() {
  const vp = document.getElementById('vp');
  const W = vp.clientWidth, H = vp.clientHeight;
  renderer.setSize(2 * W, 2 * H, false);
  camera.aspect = W / H;
  camera.updateProjectionMatrix();
  let blob, width, height;
  try {
    renderer.render(scene, camera);
    const gl = renderer.getContext();
    width = gl.drawingBufferWidth;
    height = gl.drawingBufferHeight;
    blob = new Promise((resolve) => renderer.domElement.toBlob(resolve, 'image/png'));
  } finally {
    renderer.setSize(W, H, false);
    camera.updateProjectionMatrix();
  }
  console.log(`PNG export: ${width}x${height}px`);
  return { blob, width, height };
}

async function exportPng(btn) {
  const name = pngFileName(S().name, _localDateStr());
  const vp = document.getElementById('vp');
  if (!renderer || !camera || !vp || vp.clientWidth === 0 || vp.clientHeight === 0) {
    exportToast(btn, '✗ No 3D view to export', true);
    return;
  }
  const shot = capturePng();
  const desktop = isDesktopMode();
  try {
    const blob = await shot.blob;
    if (!blob) throw new Error('the picture could not be encoded');
    if (!desktop) {
      downloadBlob(blob, name);
      return;
    }
    const path = await saveThroughHost('png', name, async (fs, p) => fs.writeFile(p, new Uint8Array(await blob.arrayBuffer())));
    if (path === null) return;
    exportToast(btn, '✓ Saved');
    savedFileToast(path);
  } catch (err) {
    console.error('PNG export error:', errorText(err));
    exportToast(btn, '✗ ' + firstChars(errorText(err), 30), true);
  }
}

// ---------------------------------------------------------------------------
// CSV.

async function exportCsv(btn) {
  const list = exportedStacks(stacks);
  if (list.length === 0) {
    showAppToast('No data loaded.', 'warn');
    return;
  }
  const text = csvExportText(list, display.minT, display.maxT);
  const name = csvFileName(list, _localDateStr());
  if (isDesktopMode()) {
    try {
      const path = await saveThroughHost('csv', name, (fs, p) => fs.writeFile(p, new TextEncoder().encode(text)));
      if (path === null) return;
      exportToast(btn, '✓ Saved');
      savedFileToast(path);
      return;
    } catch (err) {
      console.warn('CSV export through the host failed; downloading it instead:', errorText(err));
    }
  }
  await downloadWithFeedback(btn, text, name, 'text/csv', 'CSV');
}

export function wireExportButtons() {
  const png = document.getElementById('btnPNG');
  png?.addEventListener('click', () => exportPng(png));
  const csv = document.getElementById('btnCSV');
  csv?.addEventListener('click', () => exportCsv(csv));
}
