// The open-and-normalise step over mutated project files (short form; the
// benchmark runs the long one): nothing escapes, and every file is refused
// or opens to a workspace whose every value is in range.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { runFuzz, workspaceProblems } from '../support/project-fuzz.mjs';
import { readProjectText, NOT_JSON_TEXT } from '../../ui/model/project-file.js';
import { defaultKilnRecord } from '../../ui/model/stored-kiln.js';

const FILES = 3000;

test(`${FILES} mutated project files: refused, or opened within every range`, () => {
  const r = runFuzz(FILES, 20250304);
  assert.deepEqual(r.problems, []);
  assert.equal(r.files, FILES);
  assert.equal(r.refusedNotJson + r.refusedNotProject + r.opened, FILES);
  // the mutations reach both sides of the refusal and the values inside
  assert.ok(r.opened > FILES / 2 && r.refusedNotJson > 0 && r.refusedNotProject > 0, JSON.stringify(r));
});

test('deep nesting anywhere is read without overflowing', () => {
  const n = 100000;
  const deep = '['.repeat(n) + ']'.repeat(n);
  const cases = [
    deep,
    `{"_format":"trnwl","stacks":[{"data":${deep},"notes":${deep}}],"globals":${deep},"_kilns":${deep}}`,
    `{"_format":"trnwl","stacks":[{}],"_kilns":[{"stacks":[${'{"a":'.repeat(20000)}1${'}'.repeat(20000)}]}]}`,
  ];
  for (const text of cases) {
    const r = readProjectText(text, defaultKilnRecord());
    if (r.ok) assert.deepEqual(workspaceProblems(r.workspace), []);
    else assert.notEqual(r.message, NOT_JSON_TEXT, 'a deep but valid JSON text is not a parse failure');
  }
});
