// The page is built in floors, bottom to top: the model (data and pure
// rules), the scene (three.js objects made from the model), the view (the
// renderer, the camera, picking and the render loop), the panels, and
// startup.js, which wires them. A file imports only from its own floor or
// the floors below it; where a lower floor must tell a higher one that
// something happened, it calls a hook the higher floor set. And no files
// import each other in a circle, so each can be read with only what lies
// under it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join, dirname, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const UI = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'ui');
const MODEL = join(UI, 'model');

// Every folder of ui/ not named here is a panel folder.
const FLOOR_OF_FOLDER = { model: 0, scene: 1, view: 2 };
const PANELS = 3;
const FLOOR_OF_TOP_FILE = { 'startup.js': 4, 'main.js': 5 };
const FLOOR_NAMES = ['model', 'scene', 'view', 'panels', 'startup', 'main'];

function importsOf(text) {
  const found = [
    ...text.matchAll(/^\s*(?:import|export)\s[^;]*?from\s+'([^']+)'/gms),
    ...text.matchAll(/^\s*import\s+'([^']+)'/gm),
    ...text.matchAll(/import\(\s*'([^']+)'/g),
  ].map((m) => m[1]);
  return [...new Set(found)];
}

async function jsFiles(dir) {
  const out = [];
  for (const e of await readdir(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isDirectory()) out.push(...await jsFiles(p));
    else if (e.name.endsWith('.js')) out.push(p);
  }
  return out;
}

// Every file of ui/ (as a path under ui/, with /) and what it imports.
async function importGraph() {
  const graph = new Map();
  for (const file of await jsFiles(UI)) {
    const name = relative(UI, file).split(sep).join('/');
    const text = await readFile(file, 'utf8');
    graph.set(name, importsOf(text).map((spec) => (spec.startsWith('.')
      ? relative(UI, resolve(dirname(file), spec)).split(sep).join('/')
      : spec)));
  }
  return graph;
}

function floorOf(name) {
  const slash = name.indexOf('/');
  if (slash < 0) return FLOOR_OF_TOP_FILE[name] ?? PANELS;
  return FLOOR_OF_FOLDER[name.slice(0, slash)] ?? PANELS;
}

// Each arrow from a file to one on a higher floor.
function wrongWayArrows(graph) {
  const arrows = [];
  for (const [from, targets] of graph) {
    for (const to of targets) {
      if (!graph.has(to)) continue;
      if (floorOf(to) > floorOf(from)) {
        arrows.push(`${from} → ${to} (${FLOOR_NAMES[floorOf(from)]} imports ${FLOOR_NAMES[floorOf(to)]})`);
      }
    }
  }
  return arrows;
}

// One circle of imports through each knot of files that reach each other,
// written as the files in import order back to the first.
function importCircles(graph) {
  let next = 0;
  const index = new Map(), low = new Map(), onStack = new Set(), stack = [], knots = [];
  const strong = (v) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) || []) {
      if (!graph.has(w)) continue;
      if (!index.has(w)) {
        strong(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v), index.get(w)));
      }
    }
    if (low.get(v) !== index.get(v)) return;
    const knot = new Set();
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      knot.add(w);
    } while (w !== v);
    const self = (graph.get(v) || []).includes(v);
    if (knot.size > 1 || self) knots.push(knot);
  };
  for (const v of [...graph.keys()].sort()) if (!index.has(v)) strong(v);
  return knots.map((knot) => {
    // the shortest way back to the knot's first file, found breadth first
    const [first] = [...knot].sort();
    const back = new Map([[first, null]]);
    const queue = [first];
    let last = null;
    while (queue.length && last === null) {
      const v = queue.shift();
      for (const w of graph.get(v) || []) {
        if (!knot.has(w)) continue;
        if (w === first) { last = v; break; }
        if (!back.has(w)) { back.set(w, v); queue.push(w); }
      }
    }
    const path = [];
    for (let v = last; v !== null; v = back.get(v)) path.unshift(v);
    return `${[...path, first].join(' → ')} (${knot.size} files in the knot)`;
  });
}

test('every model module imports only model modules', async () => {
  const files = (await readdir(MODEL)).filter((f) => f.endsWith('.js'));
  assert.ok(files.length > 5);
  for (const f of files) {
    const text = await readFile(join(MODEL, f), 'utf8');
    for (const spec of importsOf(text)) {
      assert.match(spec, /^\.\/[\w-]+\.js$/, `${f} imports ${spec}`);
    }
  }
});

test('every import of the page names a file of the page', async () => {
  const graph = await importGraph();
  const missing = [];
  for (const [from, targets] of graph) for (const to of targets) if (!graph.has(to)) missing.push(`${from} → ${to}`);
  assert.deepEqual(missing, []);
});

test('no file imports one on a higher floor', async () => {
  const graph = await importGraph();
  assert.ok(graph.has('scene/rebuild.js') && graph.has('view/renderer.js') && graph.has('startup.js'));
  const arrows = wrongWayArrows(graph);
  assert.equal(arrows.length, 0, `imports that run upward:\n  ${arrows.join('\n  ')}`);
});

test('no files of the page import each other in a circle', async () => {
  const circles = importCircles(await importGraph());
  assert.equal(circles.length, 0, `import circles:\n  ${circles.join('\n  ')}`);
});

test('the direction rules see what they are meant to see', () => {
  const graph = new Map([
    ['model/a.js', []],
    ['scene/b.js', ['model/a.js', 'view/c.js']],
    ['view/c.js', ['scene/b.js']],
    ['import/d.js', ['workspace/e.js']],
    ['workspace/e.js', ['import/d.js', 'three']],
    ['startup.js', ['import/d.js']],
  ]);
  assert.deepEqual(wrongWayArrows(graph), ['scene/b.js → view/c.js (scene imports view)']);
  assert.deepEqual(importCircles(graph), [
    'import/d.js → workspace/e.js → import/d.js (2 files in the knot)',
    'scene/b.js → view/c.js → scene/b.js (2 files in the knot)',
  ]);
});
