// Runs under Xvfb: the scene bench's workloads in the real host's web view
// (WebGL on Mesa's software rasteriser), for each build named and each web
// view settings variant, taking turns round by round: draw calls, build
// time, frame time, an orbit's steps and pick times, the median over the
// rounds with the least and greatest beside it.
//   node bench/scene-host-run.mjs [--rounds R] [--variants a,b] <build dir>...
import { basename } from 'node:path';
import { makeHome, removeHome, startHost } from '../tests/host/e2e/webdriver.mjs';
import { describeBuild, distinctLabels, machineLoad, parseArgs, roundOrder, snapshot, spread } from './side-by-side.mjs';
import { BUILDS, FRAMES, ORBIT_STEPS, WORKLOADS, build, focusLabels, setUp, timedFrames, timedOrbit, timedPicks } from './scene-workload.mjs';
import { VIEW_SETTINGS } from './view-settings.mjs';

const { options, rest } = parseArgs(process.argv.slice(2), { rounds: '3', variants: 'as-built' });
const builds = distinctLabels(rest.map((d) => describeBuild(d) || (() => { throw new Error(`not a build folder: ${d}`); })()));
const copies = snapshot(builds, (b) => ({ host: b.automationHost }));
const variants = options.variants.split(',');
for (const v of variants) if (!VIEW_SETTINGS[v]) throw new Error(`unknown variant ${v}`);
const runs = builds.flatMap((b) => variants.map((v) => ({ build: b, variant: v, label: `${b.label} ${v}`, figures: {} })));

const inPage = (fn) => `return (${fn.toString()})(...args);`;

async function measure(run) {
  const home = makeHome();
  let host = null;
  try {
    host = await startHost(run.build.files.host, home, { env: { LIBGL_ALWAYS_SOFTWARE: '1', ...VIEW_SETTINGS[run.variant] } });
    // A frame of the largest scene on the software rasteriser can take seconds.
    await host.request('POST', `/session/${host.sessionId}/timeouts`, { script: 240000 });
    const page = async (fn, ...args) => {
      const r = await host.run(inPage(fn), ...args);
      if (!r.ok) throw new Error(r.error);
      return r.value;
    };
    for (const w of WORKLOADS) {
      await page(setUp, w);
      await page(build);
      await page(timedFrames, 1);
      const warm = [];
      for (let i = 0; i < BUILDS; i++) warm.push((await page(build)).ms);
      await page(focusLabels);
      await page(timedFrames, 1);
      const frames = await page(timedFrames, FRAMES);
      const picks = await page(timedPicks);
      const steps = await page(timedOrbit, ORBIT_STEPS);
      const add = (name, value) => (run.figures[`${name}_${w.name}`] ??= []).push(value);
      console.error(JSON.stringify({ run: run.label, folder: basename(run.build.build), workload: w.name, frameMs: frames.times, buildMs: warm, orbitStepMs: steps.map((t) => +t.toFixed(1)) }));
      add('draw_calls', frames.calls);
      add('build_ms', warm.sort((a, b) => a - b)[Math.floor(warm.length / 2)]);
      add('frame_ms', frames.times.sort((a, b) => a - b)[Math.floor(frames.times.length / 2)]);
      add('orbit_step_ms', [...steps].sort((a, b) => a - b)[Math.floor(steps.length / 2)]);
      add('raycaster_pick_ms', picks.threeMs);
      if (picks.pageMs !== undefined) add('hover_pick_ms', picks.pageMs);
    }
    await host.closeWindow();
    host = null;
  } finally {
    if (host) host.kill();
    removeHome(home);
  }
}

try {
  const load = machineLoad();
  for (let r = 0; r < Number(options.rounds); r++) for (const run of roundOrder(runs, r)) await measure(run);
  for (const run of runs) {
    for (const [figure, values] of Object.entries(run.figures)) {
      const digits = figure.includes('pick') ? 3 : 1;
      console.log(JSON.stringify({ bench: 'scene-host', figure, ...spread(values, digits), unit: figure.startsWith('draw') ? 'calls' : 'ms',
        build: run.build.label, folder: basename(run.build.build), variant: run.variant, where: 'real host, WebKitGTK with LIBGL_ALWAYS_SOFTWARE=1 under Xvfb', ...load }));
    }
  }
} finally {
  copies.remove();
}
