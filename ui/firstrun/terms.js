// The first-run terms gate, the splash screen and the terms viewer.
//
// Acceptance is recorded in three places so that losing one does not ask an
// operator to accept again: a flag file in the per-user application data
// folder, local storage and a cookie. The desktop host refuses the flag file
// (its file access stays inside the user's own folders) and the web view keeps
// no cookies for the page's own scheme, so there local storage carries it;
// the other two are tried anyway and their failures are ignored.
import { getHostBridge, getHostFs, errorText } from '../projects/host-bridge.js';
import { storageGet, storageSet } from './storage.js';

export const EULA_KEY = 'tarnwell_eula_accepted_v3';
export const WIZARD_DONE_KEY = 'trnwl_kiln_walk_configured';
const FLAG_FILE = 'eula_v3.flag';
const COOKIE_MAX_AGE_S = 31536000;
const SPLASH_MS = 2400;
const SPLASH_FADE_MS = 650;
// After the splash, with a margin, so the wizard does not open under it.
const WIZARD_DELAY_MS = 2600;

// The exact pair "key=1" among the page's cookies: "…_v3=10" or a cookie
// whose name merely ends in the key is not an acceptance.
export function cookieAccepts(cookieText, key = EULA_KEY) {
  return String(cookieText || '').split(';').some((pair) => pair.trim() === key + '=1');
}

function readCookie() {
  try {
    return document.cookie;
  } catch {
    return '';
  }
}

// The host's file and path services, only when both are there.
function hostFileServices() {
  const host = getHostBridge();
  const fs = getHostFs();
  const path = host && host.path && typeof host.path === 'object' ? host.path : null;
  return fs && path ? { fs, path } : null;
}

export function joinFlagPath(folder) {
  const dir = String(folder);
  const sep = dir.includes('/') ? '/' : '\\';
  return (dir.endsWith(sep) ? dir : dir + sep) + FLAG_FILE;
}

async function flagFilePath(path) {
  const lookup = typeof path.appLocalDataDir === 'function' ? path.appLocalDataDir : path.appDataDir;
  return joinFlagPath(await lookup.call(path));
}

async function readFlag({ fs, path }) {
  const file = await flagFilePath(path);
  const text = typeof fs.readTextFile === 'function'
    ? await fs.readTextFile(file)
    : await fs.readFile(file, { encoding: 'utf8' });
  return typeof text === 'string' ? text : new TextDecoder().decode(text);
}

async function writeFlag({ fs, path }) {
  const file = await flagFilePath(path);
  if (typeof fs.writeTextFile === 'function') await fs.writeTextFile(file, '1');
  else await fs.writeFile({ path: file, contents: '1' });
}

export async function hasAccepted() {
  const services = hostFileServices();
  if (services) {
    try {
      if ((await readFlag(services)).trim() === '1') return true;
    } catch (err) {
      console.info('Terms flag file not read:', errorText(err));
    }
  }
  if (storageGet(EULA_KEY) === '1') return true;
  return cookieAccepts(readCookie());
}

export async function saveAccepted() {
  const services = hostFileServices();
  if (services) {
    try {
      await writeFlag(services);
    } catch (err) {
      console.info('Terms flag file not written:', errorText(err));
    }
  }
  storageSet(EULA_KEY, '1');
  try {
    document.cookie = `${EULA_KEY}=1;path=/;max-age=${COOKIE_MAX_AGE_S}`;
  } catch {
    // cookies unavailable
  }
}

export function startSplash() {
  const splash = document.getElementById('vcSplash');
  if (!splash) return;
  splash.style.display = 'flex';
  splash.classList.remove('fade-out', 'hidden');
  // Repeating a dismissal changes nothing, so the timer need not be cancelled by a click.
  const dismiss = () => {
    splash.classList.add('fade-out');
    setTimeout(() => { splash.style.display = 'none'; }, SPLASH_FADE_MS);
  };
  splash.addEventListener('click', dismiss, { once: true });
  setTimeout(dismiss, SPLASH_MS);
}

function showGate(gate) {
  const s = gate.style;
  s.setProperty('display', 'flex', 'important');
  s.setProperty('flex-direction', 'column', 'important');
  s.setProperty('align-items', 'center', 'important');
  s.setProperty('justify-content', 'center', 'important');
  s.setProperty('position', 'fixed', 'important');
  s.setProperty('inset', '0', 'important');
  s.setProperty('z-index', '99999', 'important');
  s.setProperty('background', 'rgba(0,0,0,0.97)', 'important');
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function declinedNotice() {
  const box = el('div', 'eula-declined');
  const body = el('p', 'eula-declined-text');
  body.append('You must accept the License Agreement', el('br'), 'to use Tarnwell.', el('br'), el('br'),
    'Please close this window.');
  box.append(el('div', 'eula-declined-mark', 'X'), el('h2', 'eula-declined-title', 'Agreement Declined'), body);
  return box;
}

// Without the host, or when it cannot close, the notice simply stays.
function closeHostWindow() {
  Promise.resolve()
    .then(() => {
      const host = getHostBridge();
      const service = host && host.window;
      return service && typeof service.getCurrentWindow === 'function' ? service.getCurrentWindow() : null;
    })
    .then((win) => (win && typeof win.close === 'function' ? win.close() : null))
    .catch(() => {});
}

export function showEULA() {
  const gate = document.getElementById('eulaModal');
  if (!gate) {
    startSplash();
    return;
  }
  showGate(gate);
  const accept = document.getElementById('eulaAccept');
  const decline = document.getElementById('eulaDecline');
  if (accept) {
    accept.addEventListener('click', async () => {
      accept.textContent = 'Saving...';
      accept.disabled = true;
      await saveAccepted();
      gate.style.setProperty('display', 'none', 'important');
      startSplash();
      if (storageGet(WIZARD_DONE_KEY) === null && typeof window.startKilnWalkWizard === 'function') {
        setTimeout(() => window.startKilnWalkWizard(), WIZARD_DELAY_MS);
      }
    }, { once: true });
  }
  if (decline) {
    decline.addEventListener('click', () => {
      gate.replaceChildren(declinedNotice());
      closeHostWindow();
    }, { once: true });
  }
}

// The gate's window-load handler, registered after the main load handler.
export async function runTermsGate() {
  if (await hasAccepted()) startSplash();
  else showEULA();
}

export function wireTermsViewer() {
  const viewer = document.getElementById('licenseModal');
  const close = document.getElementById('licenseClose');
  const link = document.getElementById('footerLicense');
  if (!viewer || !close || !link) return;
  link.addEventListener('click', (e) => {
    e.preventDefault();
    viewer.style.display = 'flex';
  });
  close.addEventListener('click', () => { viewer.style.display = 'none'; });
  viewer.addEventListener('click', (e) => {
    if (e.target === viewer) viewer.style.display = 'none';
  });
}
