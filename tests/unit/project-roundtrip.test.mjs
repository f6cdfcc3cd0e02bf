// Saving a workspace and opening the file again gives back the same
// workspace, field by field, for random workspaces of every shape.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildProjectPayload, projectText, readProjectText } from '../../ui/model/project-file.js';
import { defaultKilnRecord } from '../../ui/model/stored-kiln.js';
import { makeRng, randomWorkspace } from '../support/random-workspace.mjs';

const ROUNDS = 300;

test(`${ROUNDS} random workspaces come back field by field`, () => {
  for (let seed = 1; seed <= ROUNDS; seed++) {
    const { kilns, activeKilnId } = randomWorkspace(makeRng(seed));
    const live = kilns[activeKilnId];
    const text = projectText(buildProjectPayload(live, kilns, activeKilnId));
    // what is live when the file is opened must not show through
    const r = readProjectText(text, defaultKilnRecord());
    assert.equal(r.ok, true, `seed ${seed}: ${r.message}`);
    const ws = r.workspace;
    const at = `seed ${seed}`;
    assert.deepEqual(ws.stacks, live.stacks, `${at}: stacks`);
    for (const k of ['activeStackId', 'globals', 'mapping', 'compass', 'camera']) assert.deepEqual(ws[k], live[k], `${at}: ${k}`);
    assert.equal(ws.activeKilnId, activeKilnId, `${at}: active kiln`);
    assert.deepEqual(ws.kilns, kilns, `${at}: kilns`);
    // and the file of the opened workspace is the same file
    const again = projectText(buildProjectPayload({ ...ws, name: kilns[activeKilnId].name }, ws.kilns, ws.activeKilnId, JSON.parse(text).savedAt));
    assert.equal(again, text, `${at}: saved again`);
  }
});
