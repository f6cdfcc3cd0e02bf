// The page side of the host bridge: the lookups through which every save and
// open finds the desktop host, the rule for desktop mode, and the dialogs the
// page asks the host for. Nothing of the host is kept between calls: each
// action looks it up again, so a page without the host never touches it.

export function getHostBridge() {
  const host = typeof window === 'undefined' ? undefined : window.__HOST__;
  return host && typeof host === 'object' ? host : null;
}

function member(name) {
  const host = getHostBridge();
  const m = host ? host[name] : null;
  return m && typeof m === 'object' ? m : null;
}

export function getHostDialog() {
  return member('dialog');
}

export function getHostFs() {
  return member('fs');
}

// Saves and opens go through the host only when both services are there at
// the moment the user starts the action. A missing operation inside one of
// them shows up as a failed call, which takes that action's failure path.
export function isDesktopMode() {
  return getHostDialog() !== null && getHostFs() !== null;
}

// Every host call rejects with a plain string; page code may throw Errors.
export function errorText(err) {
  if (err && typeof err === 'object' && 'message' in err) return String(err.message);
  return String(err);
}

const filter = (name, ...extensions) => ({ name, extensions });

// The host's file dialogs, one row per action that asks for one.
export const SAVE_DIALOGS = Object.freeze({
  png: { title: 'Save PNG Export', filters: [filter('PNG Image', 'png')] },
  csv: { title: 'Save CSV Export', filters: [filter('CSV Spreadsheet', 'csv')] },
  project: { title: 'Save Tarnwell Project', filters: [filter('Tarnwell Project', 'trnwl'), filter('JSON', 'json')] },
  layerReport: { title: 'Save PDF Export', filters: [filter('PDF Document', 'pdf')] },
  reportBrowse: { title: 'Save PDF Report', filters: [filter('PDF', 'pdf')] },
  debugLog: { title: 'Save Debug Log', filters: [filter('Text File', 'txt')] },
});

export const OPEN_DIALOGS = Object.freeze({
  project: { title: 'Open Tarnwell Project', multiple: false, filters: [filter('Tarnwell Project', 'trnwl', 'json')] },
  bulkSlot: { multiple: false, filters: [filter('CSV / Text', 'csv', 'txt')] },
  bulkFolder: { title: 'Select folder of CSV files', directory: true, multiple: false },
});

// A fresh copy of a dialog row, so no caller can change the table.
function dialogOptions(row, extra) {
  const opts = { ...row, ...extra };
  if (row.filters) opts.filters = row.filters.map((f) => ({ name: f.name, extensions: [...f.extensions] }));
  return opts;
}

// The host's save dialog for `kind` (a key of SAVE_DIALOGS): the chosen path,
// or null when the user cancelled. Throws when the dialog fails.
export async function askSavePath(kind, defaultPath) {
  const dialog = getHostDialog();
  if (!dialog || typeof dialog.save !== 'function') throw new Error('the host has no save dialog');
  const extra = defaultPath ? { defaultPath } : {};
  const path = await dialog.save(dialogOptions(SAVE_DIALOGS[kind], extra));
  return typeof path === 'string' && path !== '' ? path : null;
}

// The host's open dialog for `kind` (a key of OPEN_DIALOGS): the first chosen
// path, or null when the user cancelled. Throws when the dialog fails.
export async function askOpenPath(kind, extra = {}) {
  const dialog = getHostDialog();
  if (!dialog || typeof dialog.open !== 'function') throw new Error('the host has no open dialog');
  const picked = await dialog.open(dialogOptions(OPEN_DIALOGS[kind], extra));
  const path = Array.isArray(picked) ? picked[0] : picked;
  return typeof path === 'string' && path !== '' ? path : null;
}

// A save in desktop mode: the dialog for `kind`, then `write(fs, path)` with
// the host's file service. The path written, or null when the user cancelled;
// throws when the dialog or the write fails.
export async function saveThroughHost(kind, defaultPath, write) {
  const path = await askSavePath(kind, defaultPath);
  if (path === null) return null;
  await write(getHostFs(), path);
  return path;
}

// The last component of a path, after the last slash or backslash.
export function baseName(path) {
  const text = String(path);
  return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
}

// Opens a file with the system's default application: the host global's
// open-path operation when it offers one, else the internal bridge's command.
export async function openWithDefaultApp(path) {
  const host = getHostBridge();
  const opener = host && host.opener;
  if (opener && typeof opener.openPath === 'function') return opener.openPath(path);
  const internals = typeof window === 'undefined' ? undefined : window.__HOST_INTERNALS__;
  if (internals && typeof internals.invoke === 'function') return internals.invoke('plugin:opener|open_path', { path });
  throw new Error('the host cannot open files');
}

export function exposeHostBridge(target) {
  Object.assign(target, { getHostBridge, getHostDialog, getHostFs });
}
