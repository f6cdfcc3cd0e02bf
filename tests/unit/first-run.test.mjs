// The pure rules of the first run and the debug log: which cookie counts as
// an acceptance, where the flag file lives, and the log's texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cookieAccepts, joinFlagPath, EULA_KEY } from '../../ui/firstrun/terms.js';
import { logTime, logFileName, argsText } from '../../ui/firstrun/debug-log.js';

test('only the exact pair "tarnwell_eula_accepted_v3=1" among the cookies is an acceptance', () => {
  const cases = [
    ['tarnwell_eula_accepted_v3=1', true],
    ['theme=dark; tarnwell_eula_accepted_v3=1', true],
    ['tarnwell_eula_accepted_v3=1;other=2', true],
    ['tarnwell_eula_accepted_v3=10', false],
    ['tarnwell_eula_accepted_v3=0', false],
    ['tarnwell_eula_accepted_v3=', false],
    ['old_tarnwell_eula_accepted_v3=1', false],
    ['tarnwell_eula_accepted_v2=1', false],
    ['x=tarnwell_eula_accepted_v3=1', false],
    ['', false],
    [undefined, false],
  ];
  for (const [cookie, accepted] of cases) assert.equal(cookieAccepts(cookie), accepted, String(cookie));
  assert.equal(EULA_KEY, 'tarnwell_eula_accepted_v3');
});

test('the flag file joins its folder with the folder\'s own separator', () => {
  assert.equal(joinFlagPath('/home/op/.local/share/com.vennacor.tarnwell'), '/home/op/.local/share/com.vennacor.tarnwell/eula_v3.flag');
  assert.equal(joinFlagPath('/home/op/.local/share/com.vennacor.tarnwell/'), '/home/op/.local/share/com.vennacor.tarnwell/eula_v3.flag');
  assert.equal(joinFlagPath('C:\\Users\\op\\AppData\\Local\\com.vennacor.tarnwell'), 'C:\\Users\\op\\AppData\\Local\\com.vennacor.tarnwell\\eula_v3.flag');
});

test('log times and the export\'s file name come from UTC', () => {
  const at = new Date(Date.UTC(2026, 2, 1, 4, 5, 9, 7));
  assert.equal(logTime(at), '04:05:09.007');
  assert.equal(logFileName(at), 'Tarnwell_debug_2026-03-01-04-05-09.txt');
});

test('console arguments are written the default way, joined by blanks', () => {
  assert.equal(argsText(['a', 5]), 'a 5');
  assert.equal(argsText([{ kiln: 1 }, [1, 2], null, undefined, true]), '[object Object] 1,2 null undefined true');
  assert.equal(argsText([Object.create(null)]), '[object Object]');
  assert.equal(argsText([Symbol('s')]), 'Symbol(s)');
  assert.equal(argsText([]), '');
});
