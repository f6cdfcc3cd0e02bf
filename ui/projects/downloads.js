// Downloads, the page's way of saving without the host, and the decoding of
// a data URL into bytes.
import { isDesktopMode } from './host-bridge.js';

// Long enough for the web view to have taken the file, short enough that a
// large export does not stay in memory.
const REVOKE_AFTER_MS = 10000;

// The desktop host decides where each download goes, and may refuse it; it
// says which on window with this event, `detail` { url, outcome: "taken",
// name } or { url, outcome: "refused", reason }.
const VERDICT_EVENT = 'tarnwell-download';

// Settles with the host's verdict on the download of `url`: the file's name
// when taken, a rejection with the host's reason when refused.
function hostVerdict(url) {
  return new Promise((resolve, reject) => {
    const onVerdict = (event) => {
      const detail = event.detail;
      if (!detail || detail.url !== url) return;
      window.removeEventListener(VERDICT_EVENT, onVerdict);
      if (detail.outcome === 'taken') resolve(String(detail.name));
      else reject(String(detail.reason || 'The download was refused'));
    };
    window.addEventListener(VERDICT_EVENT, onVerdict);
  });
}

// The bytes of a Base64 data URL: the text after its first comma, decoded.
export function dataURLtoBytes(dataUrl) {
  const text = String(dataUrl);
  const bin = atob(text.slice(text.indexOf(',') + 1));
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

// Saves `blob` through the web view's download under `fileName`. An object
// URL, never a data URL: a data URL is cut at the first "#" of its text and
// grows a third over its content. In the desktop app this gives the host's
// verdict (see hostVerdict); in a plain browser, which says nothing of a
// download, it gives nothing and nothing waits.
export function downloadBlob(blob, fileName) {
  const url = URL.createObjectURL(blob);
  const verdict = isDesktopMode() ? hostVerdict(url) : null;
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.style.display = 'none';
  document.body.appendChild(a);
  try {
    a.click();
  } finally {
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
  }
  return verdict;
}

// Text as a UTF-8 file of type `mime` (no byte-order mark).
export function downloadText(text, fileName, mime) {
  return downloadBlob(new Blob([text], { type: `${mime};charset=utf-8` }), fileName);
}

export function exposeDownloads(target) {
  target.dataURLtoBytes = dataURLtoBytes;
}
