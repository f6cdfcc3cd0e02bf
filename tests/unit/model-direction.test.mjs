// The model sits at the bottom: it imports only other model modules, so the
// kiln rules run in node and nothing low down reaches up into the scene, the
// view or the panels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const MODEL = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'ui', 'model');

test('every model module imports only model modules', async () => {
  const files = (await readdir(MODEL)).filter((f) => f.endsWith('.js'));
  assert.ok(files.length > 5);
  for (const f of files) {
    const text = await readFile(join(MODEL, f), 'utf8');
    const specs = [...text.matchAll(/^\s*(?:import|export)\s[^;]*?from\s+'([^']+)'/gms)].map((m) => m[1]);
    const dynamic = [...text.matchAll(/import\(\s*'([^']+)'/g)].map((m) => m[1]);
    for (const spec of [...specs, ...dynamic]) {
      assert.match(spec, /^\.\/[\w-]+\.js$/, `${f} imports ${spec}`);
    }
  }
});
