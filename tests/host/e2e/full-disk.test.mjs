// End to end: a Downloads folder on a disk with no room left. A download
// into it and a write into it are refused with the words that say so, and
// nothing of either is left there. Mounting the small disk takes root; as
// another user the file is skipped.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, readdirSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { makeHome, removeHome, startHost, pageHelpers } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;
const root = process.getuid && process.getuid() === 0;

// The disks a Downloads folder is full on: a small tmpfs, and an exFAT
// memory card (through FUSE, on a loop device), which refuses a write
// whole that it has no room for and keeps a little room free.
const DISKS = {
  tmpfs: {
    mount(at) {
      execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tarnwell-e2e-full', at]);
    },
  },
  exfat: {
    mount(at, home) {
      const image = join(home, '..', `${basename(home)}-exfat.img`);
      writeFileSync(image, '');
      truncateSync(image, 4 << 20);
      execFileSync('mkfs.exfat', [image], { stdio: 'ignore' });
      const device = execFileSync('losetup', ['-f', '--show', image]).toString().trim();
      try {
        execFileSync('mount.exfat-fuse', [device, at], { stdio: 'ignore' });
      } finally {
        // The device goes once the mount lets go of it.
        execFileSync('losetup', ['-d', device]);
      }
      return () => rmSync(image, { force: true });
    },
  },
};

for (const [disk, { mount }] of Object.entries(DISKS)) describe(`a full Downloads folder on ${disk}`, { skip: !root && 'mounting a small disk takes root' }, () => {
  let home;
  let host;
  let downloads;
  let mounted = false;
  let cleanup = () => {};
  before(async () => {
    home = makeHome();
    downloads = join(home, 'Downloads');
    cleanup = mount(downloads, home) || cleanup;
    mounted = true;
    // What the disk still takes is taken by a file of the user's.
    try {
      for (let i = 0; i < 64; i++) appendFileSync(join(downloads, 'filler.bin'), Buffer.alloc(64 << 10, 1));
    } catch (e) {
      assert.equal(e.code, 'ENOSPC');
    }
    host = await startHost(HOST, home);
  });
  after(() => {
    if (host) host.kill();
    if (mounted) execFileSync('umount', ['-l', downloads]);
    cleanup();
    removeHome(home);
  });

  test('a download is refused "No space left on device", and leaves nothing', { timeout: 90000 }, async () => {
    const { page, until } = pageHelpers(() => host);
    await page(`
      window.__verdicts = [];
      window.addEventListener('tarnwell-download', (e) => window.__verdicts.push(e.detail));
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([new Uint8Array(args[0]).fill(65)], { type: 'text/plain' }));
      a.download = 'firing-log.txt';
      document.body.appendChild(a);
      a.click();
      a.remove();
      return true;`, 4 << 20);
    await until('return window.__verdicts.length === 1;', 'the page heard nothing of its download');
    const [verdict] = await page('return window.__verdicts;');
    assert.equal(verdict.outcome, 'refused', JSON.stringify(verdict));
    assert.match(verdict.reason, /No space left on device/);
    assert.deepEqual(readdirSync(downloads), ['filler.bin']);
  });

  test('a write is refused "No space left on device (os error 28)", and leaves nothing', { timeout: 90000 }, async () => {
    const { page } = pageHelpers(() => host);
    const outcome = await page(
      'return await window.__HOST__.fs.writeFile(args[0], new Uint8Array(args[1]).fill(7)).then(() => "saved", String);',
      join(downloads, 'export.bin'), 4 << 20);
    assert.match(outcome, /No space left on device \(os error 28\)/);
    assert.deepEqual(readdirSync(downloads), ['filler.bin']);
  });
});
