// Scene benchmark: builds the built page's 3D scene in headless Chromium with
// software WebGL for three workloads with every overlay on (values, edges,
// outlines, gaps, extremes, floor) and the value labels of the focus showing,
// and prints one JSON line per figure: build time, recolour time, draw calls
// per frame, JS time inside the renderer per frame, JS heap after the build,
// frame time, label canvases by kind, and the time of one hover pick beside
// three's Raycaster on the same scene.
import { startServer, launchBrowser } from '../tests/browser/harness.mjs';
import { WORKLOADS, FRAMES, BUILDS, setUp, focusLabels, timedFrames, timedPicks, canvasStats, build, recolour } from './scene-workload.mjs';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// `node bench/scene.bench.mjs 65000` runs only the named workloads.
const only = process.argv.slice(2);

function print(figure, value, unit, extra = {}) {
  console.log(JSON.stringify({ bench: 'scene', figure, value, unit, ...extra }));
}

const server = await startServer();
const browser = await launchBrowser();
try {
  for (const w of WORKLOADS.filter((x) => only.length === 0 || only.includes(x.name))) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(server.url);
    await page.waitForFunction(() => typeof window.buildScene === 'function' && window.renderer);
    const cdp = await context.newCDPSession(page);

    await page.evaluate(setUp, w);
    const cold = await page.evaluate(build);
    const first = await page.evaluate(timedFrames, 1);
    // Later builds also clear the one before; the machine is shared, so the
    // median of several is the figure.
    const warm = [];
    for (let i = 0; i < BUILDS; i++) warm.push(await page.evaluate(build));
    const shownLabels = await page.evaluate(focusLabels);
    await page.evaluate(timedFrames, 1);
    const frames = await page.evaluate(timedFrames, FRAMES);
    const picks = await page.evaluate(timedPicks);
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    const canvases = await page.evaluate(canvasStats);
    const rc = await page.evaluate(recolour);
    if (errors.length) throw new Error(`page errors in workload ${w.name}: ${errors.join('; ')}`);

    const tag = { workload: w.title, cells: cold.count };
    print(`build_cold_ms_${w.name}`, Math.round(cold.ms), 'ms', { ...tag, note: 'first build of a fresh page' });
    print(`build_ms_${w.name}`, Math.round(median(warm.map((b) => b.ms))), 'ms', { ...tag, note: `median of ${BUILDS} rebuilds, each clearing the last` });
    print(`first_frame_ms_${w.name}`, Math.round(first.times[0]), 'ms', { ...tag, note: 'first frame after the first build: programs and uploads' });
    print(`recolor_ms_${w.name}`, Math.round(rc.ms), 'ms', { ...tag, via: rc.via, note: 'every instance colour and value-label texture; the next frame is as frame_ms' });
    print(`draw_calls_${w.name}`, frames.calls, 'calls', { ...tag, valueLabelsShown: shownLabels, note: 'every overlay on, the value labels of the focus showing' });
    print(`render_js_ms_${w.name}`, +median(frames.js).toFixed(1), 'ms', {
      ...tag, fastest: +Math.min(...frames.js).toFixed(1), note: `JS time inside renderer.render, median of ${FRAMES} frames; the fastest is the least disturbed by other work on the machine`,
    });
    print(`js_heap_mb_${w.name}`, Math.round(heap.usedSize / 1048576), 'MB', { ...tag, note: 'after the builds, garbage collected' });
    print(`frame_ms_${w.name}`, Math.round(median(frames.times)), 'ms', { ...tag, note: `median of ${FRAMES} frames` });
    print(`label_textures_${w.name}`, cold.labels, 'textures', { ...tag, note: `shared by ${cold.count} value labels` });
    // Label canvases are held outside the JS heap and drawn only once a
    // label using them is drawn.
    for (const [kind, { canvases: n, bytes }] of Object.entries(canvases)) {
      print(`label_canvas_mb_${kind}_${w.name}`, +(bytes / 1048576).toFixed(1), 'MB', { ...tag, canvases: n, note: `${kind} label canvases drawn after the build and its frames` });
    }
    print(`raycaster_pick_ms_${w.name}`, +picks.threeMs.toFixed(3), 'ms', { ...tag, note: `three's Raycaster against the cell mesh, per pick, ${picks.points} pointer positions over the active stack` });
    if (picks.pageMs !== undefined) {
      print(`hover_pick_ms_${w.name}`, +picks.pageMs.toFixed(3), 'ms', {
        ...tag, note: `the page's hover pick (extreme outlines, the cell lattice walk, the cursor's label test), per pick; same cell as the Raycaster at ${picks.agree} of ${picks.points} positions, ${picks.hits} of them hits`,
      });
    }
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
}
