// The X display as a user meets it, through xdotool: windows by title, keys
// and mouse buttons sent to the real host's windows. WebDriver reaches only
// the page; GTK's own dialogs and menus are answered here.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' });
}

// The ids of the visible windows whose title matches `pattern` (a regular
// expression, as xdotool takes it); none is an empty list.
export function visibleWindows(pattern = '') {
  try {
    return xdotool('search', '--onlyvisible', '--name', pattern).trim().split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits with 1 when nothing matches
  }
}

// The visible popup menus (GTK's menus mark their windows so); tooltips and
// the windows' helpers are not among them.
export function visibleMenus() {
  return visibleWindows().filter((w) => {
    try {
      return execFileSync('xprop', ['-id', w, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8' }).includes('_NET_WM_WINDOW_TYPE_POPUP_MENU');
    } catch {
      return false; // gone in the meantime
    }
  });
}

export function findWindow(title) {
  return visibleWindows(`^${title}$`)[0] || '';
}

export async function waitForWindow(title, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  let win = findWindow(title);
  while (!win && Date.now() < end) {
    await sleep(200);
    win = findWindow(title);
  }
  assert.ok(win, `no window "${title}" appeared`);
  return win;
}

// Waits for the host's file dialog titled `title` and accepts it: with
// `typed`, after replacing the name field's text with it (a full path
// works), else as it opened, by Return alone. A dialog still building its
// file list may miss the first keys on a busy machine, so the answer is
// given again while the dialog stays up.
export async function answerFileDialog(title, typed = null, timeoutMs = 60000) {
  const win = await waitForWindow(title, timeoutMs);
  for (let attempt = 0; attempt < 4 && findWindow(title); attempt++) {
    await sleep(1000 + attempt * 1000);
    xdotool('windowfocus', '--sync', win);
    if (typed !== null) {
      xdotool('key', '--clearmodifiers', 'ctrl+a');
      xdotool('type', '--delay', '5', typed);
    }
    xdotool('key', 'Return');
    for (let i = 0; i < 20 && findWindow(title); i++) await sleep(250);
  }
  assert.equal(findWindow(title), '', `the dialog "${title}" was not accepted`);
}
