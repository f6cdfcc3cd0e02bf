// Writing the debug log out: through the host's save dialog in the desktop
// app, else as a download. A failed host write still gets the log out of the
// machine by falling back to the download, since support needs the file most
// when something is already going wrong.
import { isDesktopMode, saveThroughHost, errorText } from '../projects/host-bridge.js';
import { downloadText } from '../projects/downloads.js';

const MIME = 'text/plain';

export async function saveDebugLogText(text, fileName) {
  if (!isDesktopMode()) {
    downloadText(text, fileName, MIME);
    return null;
  }
  try {
    return await saveThroughHost('debugLog', fileName, (fs, path) => fs.writeTextFile(path, text));
  } catch (err) {
    console.warn('Debug log could not be saved through the host, downloading instead:', errorText(err));
    await downloadText(text, fileName, MIME);  // a download the host refuses rejects with why
    return null;
  }
}
