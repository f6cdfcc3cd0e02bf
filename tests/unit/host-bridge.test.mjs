// The page side of the host bridge: which host the page finds, when it is in
// desktop mode, what it asks the dialogs for and how a file gets opened.
import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  getHostBridge, getHostDialog, getHostFs, isDesktopMode, askSavePath, askOpenPath, saveThroughHost,
  baseName, openWithDefaultApp, errorText, SAVE_DIALOGS,
} from '../../ui/projects/host-bridge.js';
import { dataURLtoBytes } from '../../ui/projects/downloads.js';

afterEach(() => { delete globalThis.window; });

test('desktop mode needs both the dialog and the file service, looked up at each call', () => {
  const cases = [
    [undefined, false, null, null],
    [null, false, null, null],
    [{}, false, null, null],
    [{ dialog: {} }, false, 'dialog', null],
    [{ fs: {} }, false, null, 'fs'],
    [{ dialog: {}, fs: {} }, true, 'dialog', 'fs'],
    [{ dialog: 'yes', fs: 1 }, false, null, null],
  ];
  for (const [host, desktop, dialog, fs] of cases) {
    globalThis.window = host === undefined ? {} : { __HOST__: host };
    assert.equal(isDesktopMode(), desktop, JSON.stringify(host));
    assert.equal(getHostDialog() === null ? null : 'dialog', dialog);
    assert.equal(getHostFs() === null ? null : 'fs', fs);
  }
  // a host that appears later is found; one that goes is not kept
  globalThis.window = {};
  assert.equal(getHostBridge(), null);
  globalThis.window.__HOST__ = { dialog: {}, fs: {} };
  assert.equal(isDesktopMode(), true);
  delete globalThis.window.__HOST__;
  assert.equal(isDesktopMode(), false);
});

test('save and open dialogs get their row of options, and anything but a path is a cancel', async () => {
  const seen = [];
  let answer = '/home/op/Documents/a.trnwl';
  globalThis.window = { __HOST__: { fs: {}, dialog: {
    save: async (o) => { seen.push(o); return answer; },
    open: async (o) => { seen.push(o); return answer; },
  } } };
  assert.equal(await askSavePath('project', 'Tarnwell_x.trnwl'), '/home/op/Documents/a.trnwl');
  assert.deepEqual(seen.pop(), {
    title: 'Save Tarnwell Project', defaultPath: 'Tarnwell_x.trnwl',
    filters: [{ name: 'Tarnwell Project', extensions: ['trnwl'] }, { name: 'JSON', extensions: ['json'] }],
  });
  assert.equal(await askOpenPath('project'), '/home/op/Documents/a.trnwl');
  assert.deepEqual(seen.pop(), { title: 'Open Tarnwell Project', multiple: false, filters: [{ name: 'Tarnwell Project', extensions: ['trnwl', 'json'] }] });
  // a caller changing its options leaves the table alone
  (await askSavePath('csv', 'x.csv'), seen.pop()).filters[0].extensions.push('exe');
  assert.deepEqual(SAVE_DIALOGS.csv.filters[0].extensions, ['csv']);
  for (const cancel of [null, undefined, '', [], 0, {}]) {
    answer = cancel;
    assert.equal(await askSavePath('png', 'x.png'), null);
    assert.equal(await askOpenPath('project'), null);
  }
  answer = ['/a/first.trnwl', '/a/second.trnwl'];
  assert.equal(await askOpenPath('project'), '/a/first.trnwl');
});

test('a save through the host writes only after a path was chosen, and failures throw', async () => {
  const writes = [];
  let answer = '/d/p.trnwl';
  globalThis.window = { __HOST__: {
    dialog: { save: async () => answer },
    fs: { writeTextFile: async (p, t) => { writes.push([p, t]); } },
  } };
  const write = (fs, path) => fs.writeTextFile(path, '{}');
  assert.equal(await saveThroughHost('project', 'p.trnwl', write), '/d/p.trnwl');
  answer = null;
  assert.equal(await saveThroughHost('project', 'p.trnwl', write), null);
  assert.deepEqual(writes, [['/d/p.trnwl', '{}']]);
  answer = '/d/q.trnwl';
  globalThis.window.__HOST__.fs = {};
  await assert.rejects(saveThroughHost('project', 'p.trnwl', write), TypeError);
  globalThis.window.__HOST__.dialog = {};
  await assert.rejects(saveThroughHost('project', 'p.trnwl', write), /no save dialog/);
});

test('opening a saved file: the opener first, the internal bridge second', async () => {
  const calls = [];
  globalThis.window = {
    __HOST__: { opener: { openPath: async (p) => calls.push(['opener', p]) } },
    __HOST_INTERNALS__: { invoke: async (cmd, args) => calls.push([cmd, args]) },
  };
  await openWithDefaultApp('/d/a.csv');
  delete globalThis.window.__HOST__.opener;
  await openWithDefaultApp('/d/b.csv');
  assert.deepEqual(calls, [['opener', '/d/a.csv'], ['plugin:opener|open_path', { path: '/d/b.csv' }]]);
  globalThis.window = {};
  await assert.rejects(openWithDefaultApp('/d/c.csv'), /cannot open files/);
});

test('names, errors and data URLs', () => {
  assert.equal(baseName('/home/op/Documents/Kiln A.trnwl'), 'Kiln A.trnwl');
  assert.equal(baseName('C:\\Users\\op\\Kiln B.trnwl'), 'Kiln B.trnwl');
  assert.equal(baseName('C:\\Users/op\\mixed.json'), 'mixed.json');
  assert.equal(baseName('plain.trnwl'), 'plain.trnwl');
  assert.equal(errorText('forbidden path: /etc/x'), 'forbidden path: /etc/x');
  assert.equal(errorText(new Error('disk full')), 'disk full');
  assert.deepEqual([...dataURLtoBytes('data:image/png;base64,AAEC')], [0, 1, 2]);
  assert.deepEqual([...dataURLtoBytes('data:application/octet-stream;base64,')], []);
  const png = dataURLtoBytes('data:image/png;base64,iVBORw0KGgo=');
  assert.deepEqual([...png], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
});
