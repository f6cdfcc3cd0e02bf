// The analysis flags hold only for the stack, readings, counts and reading
// order they were made with.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { makeStack } from '../../ui/model/stack.js';
import { initWorkspace, replaceStacks } from '../../ui/model/workspace.js';
import { mapping, initMappingDefaults } from '../../ui/model/mapping.js';
import { computeSmartAnalysis } from '../../ui/analysis/smart-compute.js';
import {
  smartFlags, smartFlagOf, setSmartFlags, setLastAnalysis, dropAnalysisState, flagsAreStale, dropStaleAnalysisFlags,
} from '../../ui/analysis/analysis-state.js';
import * as state from '../../ui/analysis/analysis-state.js';

function analysed() {
  const a = makeStack(0);
  Object.assign(a, { nLayers: 1, nRows: 1, nPos: 3, data: [12, 30, 12] });
  const b = makeStack(1);
  Object.assign(b, { nLayers: 1, nRows: 1, nPos: 3, data: [12, 12, 12] });
  replaceStacks([a, b], 0);
  const { record, flags } = computeSmartAnalysis(a, 8, 18);
  setSmartFlags(a, flags);
  setLastAnalysis({ ...record, generatedAt: new Date() });
  return [a, b];
}

beforeEach(() => {
  initWorkspace();
  initMappingDefaults();
  dropAnalysisState();
});

test('a run switches the outlines on for the flagged cells of the analysed stack', () => {
  analysed();
  assert.equal(state.smartActive, true);
  assert.deepEqual([...smartFlags], [['0-0-1-0', 'oob']]);
  assert.deepEqual([smartFlagOf(0, 0, 0, 1), smartFlagOf(0, 0, 0, 0), smartFlagOf(1, 0, 0, 1)], ['oob', null, null]);
  assert.equal(state._lastAnalysis.allCount, 3);
  dropAnalysisState();
  assert.equal(state.smartActive, false);
  assert.equal(smartFlags.size, 0);
  assert.equal(state._lastAnalysis, null);
  assert.equal(smartFlagOf(0, 0, 0, 1), null);
});

test('what empties the flags before the next build, and what leaves them', () => {
  const changes = [
    ['reading order', () => { mapping.mapReadOrder = 'colmajor'; }, true],
    ['layer direction', () => { mapping.mapLayerDir = 'bottomup'; }, true],
    ['row direction', () => { mapping.mapRowDir = 'backfront'; }, true],
    ['position count', (a) => { a.nPos = 2; }, true],
    ['bar count', (a) => { a.nLayers = 2; }, true],
    ['new readings', (a) => { a.data = [12, 30, 12]; }, true],
    ['stack removed', (a, b) => { b.id = 0; replaceStacks([b], 0); }, true],
    ['position direction', () => { mapping.mapPosDir = 'rightleft'; }, false],
    ['other stack\'s counts', (a, b) => { b.nPos = 5; }, false],
    ['bar gap', (a) => { a.barGap = 2; }, false],
  ];
  for (const [what, change, stale] of changes) {
    initMappingDefaults();
    const [a, b] = analysed();
    change(a, b);
    assert.equal(flagsAreStale(), stale, what);
    dropStaleAnalysisFlags();
    assert.equal(smartFlags.size, stale ? 0 : 1, what);
    assert.equal(state.smartActive, !stale, what);
    // the record the report prints goes with the flags
    assert.equal(state._lastAnalysis === null, stale, what);
  }
});
