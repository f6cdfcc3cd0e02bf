// The report save window that the analysis, fleet and facility reports end
// in, and the saved-report toast.
import { firstChars } from '../model/text-cut.js';
import { showAppToast, cancelToastHide, scheduleToastHide } from '../workspace/toast.js';
import { getHostBridge, getHostDialog, getHostFs, askSavePath, baseName, errorText } from '../projects/host-bridge.js';
import { downloadBlob } from '../projects/downloads.js';
import { showPdfPicker } from './pdf-picker.js';
import { isPdfPrintMode, setPdfPrintMode, _pdfCellColor } from './pdf-look.js';

export { showPdfPicker };

const REPORT_TOAST_MS = 8000;
const SAVED_MS = 2500;
const LOCATION_IDLE = '#94a3b8';
const LOCATION_CHOSEN = '#f59e0b';
const TOAST_OK = '#4ade80';

const $ = (id) => document.getElementById(id);

// The handlers of the window's current opening; closing aborts them all.
let opening = null;

// The name field's text as a file name: blanks trimmed, the default when
// empty, exactly one trailing ".pdf" (any case) replaced by ".pdf".
export function reportFileName(fieldText, defaultName) {
  const trimmed = String(fieldText ?? '').trim();
  const base = trimmed === '' ? String(defaultName) : trimmed;
  return base.replace(/\.pdf$/i, '') + '.pdf';
}

function closeWindow() {
  if (opening) opening.abort();
  opening = null;
  const modal = $('reportSaveModal');
  if (modal) modal.style.display = 'none';
}

// Resolves once the page has painted what was just changed (a progress text
// on a button) before a long synchronous build starts; a hidden page, which
// paints nothing, goes on after 100 ms.
export function afterPaint() {
  return new Promise((ok) => {
    const timer = setTimeout(ok, 100);
    requestAnimationFrame(() => setTimeout(() => {
      clearTimeout(timer);
      ok();
    }, 0));
  });
}

// Shows `text` on `btn` and disables it; the returned function gives the
// button its own text back and enables it.
export function busyButton(btn, text) {
  if (!btn) return () => {};
  const own = btn.textContent;
  btn.textContent = text;
  btn.disabled = true;
  return () => {
    btn.textContent = own;
    btn.disabled = false;
  };
}

// The flow the analysis, fleet and facility reports share: "⏳ Generating…" on
// `busy` while `build` runs (after a paint, so the text shows), a failure as
// an error toast naming `what`, the button back in every case, and the save
// window for the document built. `build` returns null when it has already
// said why there is nothing to print.
export async function buildThenSave({ busy, what, build, fileName, feedbackBtn = busy }) {
  const print = isPdfPrintMode();
  const restore = busyButton(busy, '⏳ Generating…');
  let doc = null;
  try {
    await afterPaint();
    doc = build();
  } catch (err) {
    console.error('PDF report error:', err);
    showAppToast(`Could not build the ${what}: ` + firstChars(errorText(err), 80), true);
  } finally {
    restore();
  }
  if (doc) showReportSaveModal(fileName, doc, feedbackBtn, print);
}

export function pdfBytes(doc) {
  return new Uint8Array(doc.output('arraybuffer'));
}

// Opens a written report with the system's default application, by the
// first way the host offers.
async function openReport(path) {
  const host = getHostBridge();
  const opener = host && host.opener;
  if (opener && typeof opener.openPath === 'function') return opener.openPath(path);
  if (opener && typeof opener.open === 'function') return opener.open(path);
  const internals = window.__HOST_INTERNALS__;
  if (internals && typeof internals.invoke === 'function') return internals.invoke('plugin:opener|open_path', { path });
  if (host && host.core && typeof host.core.invoke === 'function') return host.core.invoke('plugin:opener|open_path', { path });
  console.warn('Could not open PDF: the host cannot open files');
  return undefined;
}

export function showReportToast(fname, fullPath = null, isPrint = false) {
  const area = $('reportSaveToast');
  if (!area) return;
  cancelToastHide();
  const icon = $('reportToastIcon');
  const title = $('reportToastTitle');
  const text = $('reportToastPath');
  icon.textContent = isPrint ? '🖨 ✓' : '✓';
  title.textContent = isPrint ? 'Print-Safe PDF Saved' : 'Report Saved Successfully';
  icon.style.color = TOAST_OK;
  title.style.color = TOAST_OK;
  text.textContent = fullPath ? `Saved to: ${fullPath}` : `Saved to Downloads as: ${fname}`;
  let hint = area.querySelector('.toast-open-hint');
  if (fullPath) {
    if (!hint) {
      hint = document.createElement('div');
      hint.className = 'toast-open-hint';
      hint.textContent = 'Click to open';
      text.after(hint);
    }
    area.style.cursor = 'pointer';
    area.onclick = () => {
      Promise.resolve()
        .then(() => openReport(fullPath))
        .catch((err) => console.warn('Could not open PDF:', errorText(err)));
    };
  } else {
    hint?.remove();
    area.style.cursor = 'default';
    area.onclick = null;
  }
  area.style.display = 'flex';
  scheduleToastHide(area, REPORT_TOAST_MS);
}

// Puts the trigger control back: at once, or after showing "Saved".
function triggerFeedback(btn) {
  if (!btn) return { busy() {}, restore() {}, saved() {} };
  const text = btn.textContent;
  const restore = () => {
    btn.textContent = text;
    btn.disabled = false;
  };
  return {
    busy() {
      btn.textContent = 'Saving...';
      btn.disabled = true;
    },
    restore,
    saved() {
      btn.textContent = 'Saved';
      btn.disabled = true;
      setTimeout(restore, SAVED_MS);
    },
  };
}

async function saveReport({ doc, name, chosenPath, triggerBtn, isPrint }) {
  const trigger = triggerFeedback(triggerBtn);
  trigger.busy();
  let done = false;
  try {
    const fs = getHostFs();
    if (chosenPath && fs) {
      try {
        await fs.writeFile(chosenPath, pdfBytes(doc));
      } catch (err) {
        console.error('[PDF] save failed:', err);
        showAppToast('Save failed — folder may be outside allowed locations (Desktop/Documents/Downloads). '
          + firstChars(errorText(err), 80), true);
        return;
      }
      showReportToast(baseName(chosenPath), chosenPath, isPrint);
    } else {
      // The desktop host names the file it wrote ("… (1).pdf" beside one of
      // the same name) or refuses the download, and the refusal lands in the
      // catch below; a plain browser says nothing, and the name stands.
      const written = await downloadBlob(doc.output('blob'), name);
      showReportToast(written ?? name, null, isPrint);
    }
    done = true;
    trigger.saved();
  } catch (err) {
    console.error('[PDF] save failed:', err);
    showAppToast('Could not save the report: ' + firstChars(errorText(err), 80), true);
  } finally {
    if (!done) trigger.restore();
  }
}

// Shows the window for a finished document. `triggerBtn` is the control that
// started the report, or null.
export function showReportSaveModal(defaultName, doc, triggerBtn = null, isPrint = false) {
  const modal = $('reportSaveModal');
  if (!modal) return;
  closeWindow();
  const ctl = new AbortController();
  opening = ctl;
  const on = (el, type, fn) => el.addEventListener(type, fn, { signal: ctl.signal });

  const desktop = getHostDialog() !== null && getHostFs() !== null;
  let chosenPath = null;
  const field = $('reportSaveName');
  const loc = $('reportSaveLocation');
  const browse = $('reportBrowseBtn');
  field.value = defaultName;
  $('reportSaveTitle').textContent = isPrint ? '🖨 SAVE PRINT-SAFE PDF' : 'SAVE ANALYSIS REPORT';
  browse.hidden = !desktop;
  loc.textContent = desktop ? 'Click Browse to choose save location' : 'Downloads folder';
  loc.style.color = LOCATION_IDLE;

  const fileName = () => reportFileName(field.value, defaultName);

  on(browse, 'click', async () => {
    let path;
    try {
      path = await askSavePath('reportBrowse', fileName());
    } catch (err) {
      showAppToast('Could not open save dialog: ' + firstChars(errorText(err), 60), true);
      return;
    }
    // The window may have been closed while the dialog was up.
    if (ctl.signal.aborted || path === null) return;
    chosenPath = path;
    loc.textContent = baseName(path);
    loc.style.color = LOCATION_CHOSEN;
    console.log('[PDF] chosen path:', path);
  });
  const save = () => {
    const job = { doc, name: fileName(), chosenPath, triggerBtn, isPrint };
    closeWindow();
    return saveReport(job);
  };
  on($('reportSaveConfirm'), 'click', save);
  on($('reportSaveCancel'), 'click', closeWindow);
  on(modal, 'click', (e) => {
    if (e.target === modal) closeWindow();
  });
  on(field, 'keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      save();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeWindow();
    }
  });

  modal.style.display = 'flex';
  field.focus();
  field.select();
}

export function initReportSaveWindow() {
  closeWindow();
  Object.defineProperty(window, '_pdfPrintMode', {
    get: isPdfPrintMode, set: setPdfPrintMode, configurable: true, enumerable: true,
  });
  Object.assign(window, { showPdfPicker, showReportSaveModal, showReportToast, _pdfCellColor });
}
