// End to end: the top frame keeps the page. Whatever address the page's
// script or a click sends it to, and whether that address loads or fails,
// the page and everything set in it stay in place; only downloads leave.
// The host reports each navigation it kept the page over ("page-kept" on
// standard output), so a case waits for the host's decision, not for time.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome, removeHome, startHost, pageHelpers } from './webdriver.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;
const PAGE = 'app://localhost/index.html';
const MARKER = 'set before the navigation';

// Page-script functions that give the address to go to.
const ADDRESSES = [
  ['a revoked object URL',
    `() => { const u = URL.createObjectURL(new Blob(['<p>gone</p>'], { type: 'text/html' })); URL.revokeObjectURL(u); return u; }`],
  ['an object URL that was never created', `() => 'blob:app://localhost/00000000-0000-4000-8000-000000000000'`],
  ['undecodable data', `() => 'data:text/html;base64,@@@@'`],
  ['a bare data address', `() => 'data:'`],
];

// The ways the page sends its top frame away, each given the address.
const WAYS = {
  'location.href': (host, page) => async (url) => {
    await page('setTimeout(() => { location.href = args[0]; }, 0); return true;', url);
  },
  'a click on a link': (host, page) => async (url) => {
    await page(`
      const a = document.createElement('a');
      a.id = 'away-link';
      a.href = args[0];
      a.textContent = 'away';
      a.style.cssText = 'position:fixed;left:20px;top:80px;z-index:2147483647;font-size:32px;background:#fff;color:#000';
      document.body.appendChild(a);
      return true;`, url);
    await host.click('#away-link');
  },
};

describe('the top frame keeps the page', () => {
  let home;
  let host;
  before(async () => {
    home = makeHome();
    host = await startHost(HOST, home);
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
  });

  const { page } = pageHelpers(() => host);
  const kept = () => host.output.stdout.split('\n').filter((l) => l.includes('"page-kept"')).map((l) => JSON.parse(l).uri);
  const state = async () => (await host.run(`
    document.getElementById('away-link')?.remove();
    return { at: location.href, marker: window.__keptMarker, host: typeof window.__HOST__,
             greet: window.__HOST__ ? await window.__HOST__.core.invoke('greet', { name: 'still here' }) : null };`)).value;

  // Sets the marker, sends the top frame to `url` by `send`, and waits until
  // the host reports that it kept the page over that address, or the page
  // is gone. A lost page is loaded again for the next case.
  async function sendAway(url, send) {
    const before = kept().length;
    assert.equal(await page('window.__keptMarker = args[0]; return window.__keptMarker;', MARKER), MARKER);
    await send(url);
    const decided = await host.waitFor(async () => kept().slice(before).includes(url) ||
      (await host.run('return window.__keptMarker;')).value !== MARKER, 15000);
    const after = await state();
    if (after.marker !== MARKER) {
      await host.request('POST', `/session/${host.sessionId}/url`, { url: PAGE });
    }
    return { decided, after };
  }

  const STAYED = { at: PAGE, marker: MARKER, host: 'object', greet: "Hello, still here! Tarnwell's host is listening." };

  for (const [label, address] of ADDRESSES) {
    for (const [way, make] of Object.entries(WAYS)) {
      test(`${label} by ${way} leaves the page and its marker in place`, async () => {
        const url = await page(`return (${address})();`);
        const { decided, after } = await sendAway(url, make(host, page));
        assert.deepEqual(after, STAYED, `the page was replaced going to ${url}`);
        assert.ok(decided, `the host never reported keeping the page over ${url}`);
      });
    }
  }

  for (const [way, submit] of [['by script', 'form.submit()'], ['by a click on its button', null]]) {
    test(`a form posted to the call endpoint ${way} leaves the page and its marker in place`, async () => {
      const url = 'app://localhost/ipc/greet';
      const { decided, after } = await sendAway(url, async () => {
        await page(`
          const form = document.createElement('form');
          form.id = 'away-form';
          form.method = 'post';
          form.action = '/ipc/greet';
          const name = document.createElement('input');
          name.name = 'name';
          name.value = 'x';
          const button = document.createElement('button');
          button.id = 'away-button';
          button.type = 'submit';
          button.textContent = 'send';
          button.style.cssText = 'position:fixed;left:20px;top:80px;z-index:2147483647;font-size:32px';
          form.append(name, button);
          document.body.appendChild(form);
          ${submit ? `setTimeout(() => ${submit}, 0);` : ''}
          return true;`);
        if (!submit) await host.click('#away-button');
      });
      await page('document.getElementById("away-form")?.remove(); return true;');
      assert.deepEqual(after, STAYED, 'the page was replaced by the call endpoint\'s answer');
      assert.ok(decided, 'the host never reported keeping the page over the form post');
    });
  }
});
