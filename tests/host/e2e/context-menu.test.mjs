// End to end: the web view's context menu never reloads or leaves the page.
// The menu is opened as an operator would (a right click through xdotool, or
// Shift+F10) on an empty part of the page and in a text field, and every one
// of its items is chosen in turn by the keyboard (Down i times, or Up once,
// then Return). The workspace must survive each: demo readings, the stack's
// name and a marker set in the page, with no second page load reported by
// the host's first-script probe. The host also reports which items it
// offers ("context-menu" on standard output).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeHome, removeHome, startHost, pageHelpers } from './webdriver.mjs';
import { visibleMenus, waitForWindow, xdotool } from './x11.mjs';

const HOST = process.env.TARNWELL_AUTOMATION_HOST;
const MARKER = `kept ${Date.now()}`;

// The stock actions a menu may offer: editing, input methods and emoji,
// spelling and copying to the clipboard; "-" is a separator.
const HARMLESS = new Set(['cut', 'copy', 'paste', 'paste-as-plain-text', 'delete', 'select-all', 'input-methods',
  'unicode', 'insert-emoji', 'spelling-guess', 'no-guesses-found', 'ignore-spelling', 'learn-spelling',
  'ignore-grammar', 'copy-link', 'copy-image', '-']);

// Where a menu is opened. A right click goes to a point of the element that
// is the element itself, not one of its children; Shift+F10 goes to the
// field with the focus in it, or, for the header, with nothing focused.
const TARGETS = {
  'an empty part of the header': `
    const el = document.getElementById('hdr');
    el.scrollIntoView({ block: 'nearest' });
    return el;`,
  'the stack name field': `
    const el = document.querySelector('input.st-name');
    el.scrollIntoView({ block: 'nearest' });
    return el;`,
};

describe('the context menu never reloads or leaves the page', () => {
  let home;
  let host;
  let main;
  let loads;
  before(async () => {
    home = makeHome();
    host = await startHost(HOST, home);
    main = await waitForWindow('Tarnwell');
  });
  after(() => {
    if (host) host.kill();
    removeHome(home);
  });

  const { page, until } = pageHelpers(() => host);
  const probes = (name) => host.output.stdout.split('\n').filter((l) => l.includes(`"probe":"${name}"`)).map((l) => JSON.parse(l));

  const state = async () => {
    const r = await host.run(`
      const st = window.S();
      return { marker: window.__menuMarker, at: location.href, readings: st.data.length, name: st.name,
               field: document.querySelector('input.st-name')?.value };`);
    return { page: r.ok ? r.value : r.error, loads: probes('first-script').length };
  };
  let kept;

  // Demo readings, the marker and a count of the page's contextmenu events,
  // set again when a test before took them away, so that each test tells of
  // its own menu.
  const setUp = async () => {
    if ((await host.run('return window.__menuMarker === args[0];', MARKER)).value === true) return;
    // A page loaded again shows its splash first; a click sends it away.
    await until(`
      const splash = document.getElementById('vcSplash');
      if (!splash) return true;
      if (!splash.classList.contains('hidden') && !splash.classList.contains('fade-out')) splash.click();
      return splash.classList.contains('fade-out') && splash.style.display === 'none';`, 'the splash stayed up');
    await page(`document.getElementById('btnDemo').click(); return true;`);
    await until('return window.S().data.length === 480 && !!window._cellInstMesh;', 'the demo data did not load');
    await page(`
      window.__menuMarker = args[0];
      window.__menus = 0;
      window.addEventListener('contextmenu', () => { window.__menus += 1; }, true);
      return true;`, MARKER);
    loads = probes('first-script').length;
    assert.ok(loads >= 1, 'the host reported no page load');
    kept = await state();
    assert.deepEqual(kept, {
      page: { marker: MARKER, at: 'app://localhost/index.html', readings: 480, name: 'moisture_demo', field: 'moisture_demo' },
      loads,
    });
  };

  test('demo readings and the marker are set', setUp);

  // Opens the menu on `target` by `how` ("mouse" or "keyboard"); resolves
  // once the page has had its contextmenu event and either a menu is up or
  // the host reported that it shows none. `items` is what the host reported.
  // `after` names what was done before, for the messages.
  const openMenu = async (target, how, after) => {
    // An item chosen before may have set a reload going that had not yet
    // reached the page when it was last looked at.
    assert.deepEqual(await state(), kept, `before the menu opened again, after ${after}`);
    const seen = await page('return window.__menus;');
    const reported = probes('context-menu').length;
    if (how === 'mouse') {
      const [x, y] = await page(`
        const el = (() => { ${TARGETS[target]} })();
        const r = el.getBoundingClientRect();
        for (let x = Math.ceil(r.left) + 3; x < r.right - 3; x += 3) {
          const y = Math.round(r.top + r.height / 2);
          if (document.elementFromPoint(x, y) === el) return [x, y];
        }
        throw new Error('no free point in ' + args[0]);`, target);
      // One request after the other, in order: no wait for the move (with
      // --sync xdotool waits for a movement that never comes when the
      // pointer is already there).
      xdotool('mousemove', String(x), String(y), 'click', '3');
    } else {
      // Each walk starts with nothing selected in the field, so the menu
      // offers the same items every time: the text the walk through
      // "Select All" left selected would make Cut and Delete choosable too,
      // and the walk after it could land on either.
      await page(`
        const el = (() => { ${TARGETS[target]} })();
        if (el instanceof HTMLInputElement) {
          el.focus();
          el.setSelectionRange(el.value.length, el.value.length);
        } else {
          document.activeElement?.blur();
        }
        return true;`);
      xdotool('windowfocus', '--sync', main);
      xdotool('key', 'shift+F10');
    }
    const event = await host.waitFor(async () => (await host.run('return window.__menus;')).value === seen + 1, 15000);
    if (!event) assert.deepEqual(await state(), kept, `the page was replaced, after ${after}`);
    assert.ok(event, `the page had no contextmenu event from ${how} on ${target}`);
    let items = null;
    const settled = await host.waitFor(async () => {
      const mine = probes('context-menu').slice(reported);
      if (mine.length > 0) items = mine[0].items;
      return visibleMenus().length > 0 || (items !== null && items.length === 0);
    }, 15000);
    assert.ok(settled, `neither a menu nor the host's word that there is none, after ${how} on ${target}`);
    return { shown: visibleMenus().length > 0, items };
  };

  // Escape, and again while a menu or submenu is still up.
  const closeMenus = async () => {
    xdotool('key', 'Escape');
    for (let i = 0; i < 6 && visibleMenus().length > 0; i++) {
      if (!(await host.waitFor(async () => visibleMenus().length === 0, 2000))) xdotool('key', 'Escape');
    }
    assert.deepEqual(visibleMenus(), [], 'a menu stayed up');
  };

  for (const target of Object.keys(TARGETS)) {
    for (const how of ['mouse', 'keyboard']) {
      test(`every item of the menu opened by ${how} on ${target} keeps the page`, async () => {
        await setUp();
        const first = await openMenu(target, how, 'the set-up');
        await closeMenus();
        // The menu as the host reported it, or (without a report) enough
        // presses to pass the end of any menu this page gets.
        const count = first.items ? first.items.filter((i) => i !== '-').length : 8;
        const walks = [['Up'], ...Array.from({ length: count + 1 }, (_, i) => Array(i + 1).fill('Down'))];
        let done = 'opening and closing the menu';
        for (const keys of walks) {
          const menu = await openMenu(target, how, done);
          if (menu.shown) {
            xdotool('key', ...keys);
            xdotool('key', 'Return');
          }
          await closeMenus();
          done = menu.shown ? `${keys.join(' ')} then Return` : 'no menu';
          assert.deepEqual(await state(), kept, `after ${done}`);
        }
        // Once more only opened and closed: whatever the last item chosen set
        // going has reached the page by then.
        await openMenu(target, how, done);
        await closeMenus();
        assert.deepEqual(await state(), kept, 'at the end');
      });
    }
  }

  test('the menus offer only harmless items: none on an empty part, cut, copy and paste in a text field', async () => {
    await setUp();
    const before = probes('context-menu').length;
    for (const how of ['mouse', 'keyboard']) {
      const empty = await openMenu('an empty part of the header', how, 'the walks');
      assert.deepEqual(empty, { shown: false, items: [] }, `a menu on the header by ${how}`);
      await closeMenus();
      const field = await openMenu('the stack name field', how, 'the walks');
      assert.equal(field.shown, true, `no menu in the text field by ${how}`);
      assert.ok(Array.isArray(field.items), `the host did not report the text field's menu by ${how}`);
      for (const item of ['cut', 'copy', 'paste', 'select-all']) assert.ok(field.items.includes(item), `${item} missing: ${field.items}`);
      await closeMenus();
    }
    const reported = probes('context-menu').slice(before).map((p) => p.items);
    assert.equal(reported.length, 4, 'one report for each menu asked for');
    for (const items of reported) {
      for (const item of items) assert.ok(HARMLESS.has(item), `offered: ${item} in ${items}`);
      assert.notEqual(items[0], '-', `a leading separator: ${items}`);
      assert.notEqual(items[items.length - 1], '-', `a trailing separator: ${items}`);
      assert.ok(!items.some((item, i) => item === '-' && items[i + 1] === '-'), `two separators in a row: ${items}`);
    }
    assert.deepEqual(await state(), kept);
  });

  test('the window closes cleanly afterwards', async () => {
    const status = await host.closeWindow();
    assert.deepEqual(status, { code: 0, signal: null });
    host = null;
  });
});
