// The format picker every report control opens: Dark or Print, then the report.
import { setPdfPrintMode } from './pdf-look.js';

const GAP = 8;
// The outside-click watch of the current opening; each opening installs its own.
let watch = null;

function endWatch() {
  if (!watch) return;
  clearTimeout(watch.timer);
  document.removeEventListener('click', watch.onClick, true);
  watch = null;
}

// A choice made from the keyboard or the mouse leaves the focus on a button
// that is gone; it goes back to the control the picker was opened from.
function hidePicker(box, opener) {
  endWatch();
  const hadFocus = box.contains(document.activeElement);
  box.style.display = 'none';
  if (hadFocus && opener && opener.isConnected) opener.focus({ preventScroll: true });
}

function controlOf(evt) {
  const t = evt && (evt.currentTarget instanceof Element ? evt.currentTarget : evt.target);
  return t instanceof Element ? t.closest('button, a, [role=button]') || t : null;
}

// Picker box of `w` by `h` beside a control at `r`, inside a window `winW` wide:
// above the control, or below it when that would leave less than 8 px at the top.
export function pickerPosition(r, w, h, winW) {
  let top = r.top - h - GAP;
  if (top < GAP) top = r.bottom + GAP;
  let left = r.left + r.width / 2 - w / 2;
  left = Math.min(left, winW - w - GAP);
  left = Math.max(left, GAP);
  return { top, left };
}

// Runs one export in the chosen look. The print look lasts until that
// export's promise settles, however it settles.
function runExport(exportFn, print) {
  setPdfPrintMode(print);
  let result;
  try {
    result = exportFn();
  } catch (err) {
    setPdfPrintMode(false);
    console.error('PDF report error:', err);
    return;
  }
  const reset = () => setPdfPrintMode(false);
  Promise.resolve(result).then(reset, (err) => {
    reset();
    console.error('PDF report error:', err);
  });
}

export function showPdfPicker(evt, exportFn) {
  const box = document.getElementById('pdfPickerToast');
  if (!box || typeof exportFn !== 'function') return;
  endWatch();
  box.style.visibility = 'hidden';
  box.style.display = 'block';
  const ctl = controlOf(evt);
  const r = ctl ? ctl.getBoundingClientRect() : { top: innerHeight / 2, bottom: innerHeight / 2, left: innerWidth / 2, width: 0 };
  const { top, left } = pickerPosition(r, box.offsetWidth, box.offsetHeight, window.innerWidth);
  box.style.top = `${Math.round(top)}px`;
  box.style.left = `${Math.round(left)}px`;
  box.style.visibility = '';

  const choose = (print) => () => {
    hidePicker(box, ctl);
    runExport(exportFn, print);
  };
  document.getElementById('pdfPickDark').onclick = choose(false);
  document.getElementById('pdfPickPrint').onclick = choose(true);

  const onClick = (e) => {
    if (!box.contains(e.target)) hidePicker(box, ctl);
  };
  // Installed after the opening click has finished, so that click is not "outside".
  const mine = { onClick, timer: 0 };
  mine.timer = setTimeout(() => {
    if (watch === mine) document.addEventListener('click', onClick, true);
  }, 0);
  watch = mine;
}
