// The bulk loader's rules: one file into a slot, the grid's size and texts,
// folder order and paths, and the stacks "Load All" makes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  readGridEntry, rowsForFiles, parseBulkText, slotName, shortName, slotPointsText, gridStatusText,
  folderStatusText, loadingText, isReadingsFileName, naturalSort, joinPath, folderOf, fileNameOf,
  slotFromStack, buildBulkStacks, refusedText,
} from '../../ui/import/bulk-rules.js';
import { makeStack } from '../../ui/model/stack.js';

test('typed grid sizes: the leading integer, the fallback for 0 or no number, held to the limits', () => {
  const cases = [
    ['0', 'cols', 2], ['11', 'cols', 10], ['-3', 'cols', 1], ['2.7', 'cols', 2], ['abc', 'cols', 2], ['4x', 'cols', 4],
    ['0', 'rows', 6], ['25', 'rows', 20], ['-1', 'rows', 1], ['', 'rows', 6], ['12', 'rows', 12],
  ];
  for (const [text, which, want] of cases) assert.equal(readGridEntry(text, which), want, `${which} ${JSON.stringify(text)}`);
});

test('a folder raises the rows to hold every file and never lowers them', () => {
  assert.equal(rowsForFiles(15, 2, 6), 8);
  assert.equal(rowsForFiles(45, 2, 6), 23);
  assert.equal(rowsForFiles(12, 2, 6), 6);
  assert.equal(rowsForFiles(3, 2, 9), 9);
});

test('one file\'s raw text: readings and dimensions, nothing, or a header without a value column', () => {
  const withCoords = parseBulkText('Layer,Row,Position,Value\n1,1,1,12.5\n1,2,3,13\n2,1,1,9 wet\n');
  assert.deepEqual(withCoords, { kind: 'ok', nums: [12.5, 13, 9], dims: { nLayers: 2, nRows: 2, nPos: 3 } });
  // no comment strip: a trailing note is just ignored by the number reading
  assert.deepEqual(parseBulkText('11\r\n12.5\r\n\r\n13\n'), { kind: 'ok', nums: [11, 12.5, 13], dims: null });
  assert.deepEqual(parseBulkText('Moisture\n14\n15\n'), { kind: 'ok', nums: [14, 15], dims: null });
  for (const text of ['', '   \n\n', 'Layer,Row,Position,Value\n', 'a,b\nc,d\n']) {
    assert.deepEqual(parseBulkText(text), { kind: 'empty' }, JSON.stringify(text));
  }
  assert.equal(refusedText('p3.csv'),
    'Not loaded: p3.csv — its header names no value column (value, moisture, mc, reading, measurement or val)');
});

test('a header naming no value column: a title over one number per line loads, lines of several numbers are refused', () => {
  const ok = (nums) => ({ kind: 'ok', nums, dims: null });
  const refused = { kind: 'noValueColumn' };
  const cases = [
    ['Stack 7 readings\n12\n13.5\n14\n', ok([12, 13.5, 14])],
    ['# stack 3\n12\n13\n', ok([12, 13])],
    ['# stack 3\r\n\r\n12\r\n13\r\n', ok([12, 13])],
    // a title of several cells, notes after a number, and lines without a number
    ['Kiln 2, charge 14\n12.5 wet\n-- door side --\n13.1%\nn/a\n', ok([12.5, 13.1])],
    ['Probe\tnotes\n12\t\n13,ok\n', ok([12, 13])],
    // one number per line below, but the title line itself starts with one
    ['7 readings\n12\n13\n', ok([12, 13])],
    // several numbers on a line: the coordinates or stamps would become readings
    ['Layer,Row,Position,Moisture Content\n1,1,1,12\n1,1,2,13\n', refused],
    ['Timestamp,Serial,Moisture Content\n1718000000,4471,12.5\n', refused],
    ['# stack 3\n12\n13\n14,15\n', refused],
    ['Stack 7 readings\n12\t13\n', refused],
    // a named value column reads that column whatever else the lines hold
    ['Layer,Row,Position,Value\n1,1,1,12.5\n', { kind: 'ok', nums: [12.5], dims: { nLayers: 1, nRows: 1, nPos: 1 } }],
    // no header: every number, however many a line holds
    ['12,13\n14\n', ok([12, 13, 14])],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseBulkText(text), want, JSON.stringify(text));
});

test('names, slot lines and status texts', () => {
  assert.equal(slotName('Stack 4.CSV'), 'Stack 4');
  assert.equal(slotName('a.txt.csv'), 'a.txt');
  assert.equal(slotName('notes.dat'), 'notes.dat');
  assert.equal(shortName('x'.repeat(20)), 'x'.repeat(20));
  assert.equal(shortName('abcdefghijklmnopqrstuvwxy'), 'abcdefghijklmnopqrs...');
  // counted in characters: twenty emoji fit whole, a cut keeps a combining mark on its letter
  assert.equal(shortName('🔥'.repeat(20)), '🔥'.repeat(20));
  assert.equal(shortName('Stack Noe\u0308l ' + '🔥'.repeat(10)), 'Stack Noe\u0308l ' + '🔥'.repeat(8) + '...');
  assert.equal(shortName('Trockner_Su\u0308d_Kammer_7'), 'Trockner_Su\u0308d_Kammer...');
  assert.equal(slotPointsText({ nums: [1, 2, 3], dims: null }), '✓ 3 values');
  assert.equal(slotPointsText({ nums: [1, 2], dims: { nLayers: 2, nRows: 4, nPos: 5 } }), '✓ 2 values · 2L × 4R × 5P');
  assert.equal(gridStatusText(0, 12), 'Drop CSV files onto the slots below');
  assert.equal(gridStatusText(14, 12), '14 of 12 slots assigned — click Load All to apply');
  assert.equal(folderStatusText(1, 0), '1 CSV loaded from folder');
  assert.equal(folderStatusText(22, 2), '22 CSVs loaded from folder · 2 skipped');
  assert.equal(loadingText(24, 0), 'Loading 24 files…');
  assert.equal(loadingText(24, 5), 'Loading 24 files… 5/24');
});

test('folder entries: readings files only, in natural order; paths joined and split by their own separator', () => {
  const names = ['stack10.csv', 'stack2.csv', 'Stack1.TXT', 'notes.md', 'stack3.csv.bak'].filter(isReadingsFileName);
  assert.deepEqual(naturalSort(names), ['Stack1.TXT', 'stack2.csv', 'stack10.csv']);
  assert.equal(joinPath('/home/op/Documents/charge 7', 'a.csv'), '/home/op/Documents/charge 7/a.csv');
  assert.equal(joinPath('C:\\Kiln\\Charge', 'a.csv'), 'C:\\Kiln\\Charge\\a.csv');
  assert.equal(joinPath('C:\\', 'a.csv'), 'C:\\a.csv');
  assert.equal(folderOf('/home/op/Documents/a.csv'), '/home/op/Documents');
  assert.equal(folderOf('C:\\Kiln\\a.csv'), 'C:\\Kiln');
  assert.equal(fileNameOf('C:\\Kiln\\a.csv'), 'a.csv');
  assert.equal(fileNameOf('/x/y/b.txt'), 'b.txt');
});

const slot = (name, n, dims = null) => ({ name, nums: Array.from({ length: n }, (_, i) => 10 + (i % 7)), dims });

test('Load All: ids by filled slot, floor places by slot index, counts from dims or fitted', () => {
  // a 2-column grid with files in slots #2 and #5
  const { stacks } = buildBulkStacks([[1, slot('a', 480)], [4, slot('b', 96)]], 2, { nRows: 8, nPos: 6 });
  assert.deepEqual(stacks.map((s) => [s.id, s.name, s.posX, s.posY, s.posZ]), [[0, 'a', 10, 0, 0], [1, 'b', 0, 0, -56]]);
  assert.ok(!Object.is(stacks[0].posZ, -0));
  assert.deepEqual(stacks.map((s) => [s.nLayers, s.nRows, s.nPos]), [[10, 8, 6], [2, 8, 6]]);
  assert.deepEqual(stacks.map((s) => s.color), ['#C84A0A', '#3b82f6']);

  // file coordinates decide; a file without them takes the first new stack's rows and positions
  const mixed = buildBulkStacks([[0, slot('d', 60, { nLayers: 3, nRows: 4, nPos: 5 })], [1, slot('e', 41)]], 2, { nRows: 8, nPos: 6 });
  assert.deepEqual(mixed.stacks.map((s) => [s.nLayers, s.nRows, s.nPos]), [[3, 4, 5], [2, 4, 5]]);

  // a stray coordinate is capped as in a single-file load
  const huge = buildBulkStacks([[0, slot('h', 10, { nLayers: 2, nRows: 900, nPos: 3 })]], 2, { nRows: 8, nPos: 6 });
  assert.equal(huge.stacks[0].nRows, 50);
  assert.deepEqual(huge.capped.map((c) => c.name), ['h']);
});

test('a slot filled from a live stack brings that stack back as it was, but placed by its slot', () => {
  const st = makeStack(3);
  Object.assign(st, {
    name: 'North 4', color: '#a855f7', notes: 'door side wet', data: [12, 13, 14, 15, 16, 17], nLayers: 3, nRows: 1, nPos: 2,
    barL: 30, barW: 8, barH: 2, barGap: 1.25, posX: 99, posZ: 99,
  });
  st.visibleLayers.add(1);
  const carried = slotFromStack(st);
  st.data.push(99);
  const { stacks } = buildBulkStacks([[0, slot('f', 48)], [3, carried]], 2, { nRows: 8, nPos: 6 });
  const back = stacks[1];
  assert.deepEqual(
    [back.id, back.name, back.color, back.notes, back.data, back.nLayers, back.nRows, back.nPos, back.barL, back.barW, back.barH, back.barGap, [...back.visibleLayers]],
    [1, 'North 4', '#a855f7', 'door side wet', [12, 13, 14, 15, 16, 17], 3, 1, 2, 30, 8, 2, 1.25, [1]],
  );
  // the widest and longest bars set the pitch, so the two do not overlap
  assert.deepEqual(stacks.map((s) => [s.posX, s.posZ]), [[0, 0], [12, -34]]);
  // the first new stack is the file slot; nothing of the live stack is shared
  assert.notEqual(back.visibleLayers, st.visibleLayers);
});
