// The web view and driver settings the host benches try, each as
// environment variables for the host, which the engine reads in its page
// process: "as-built" adds nothing to what the host itself sets, and
// "compositing-on" keeps the engine's accelerated compositing where the host
// would turn it off. TARNWELL_BENCH_ACCELERATION is read by the automation
// host only.
export const VIEW_SETTINGS = {
  'as-built': {},
  'gpu-threads-0': { WEBKIT_SKIA_GPU_PAINTING_THREADS: '0' },
  'gpu-threads-1': { WEBKIT_SKIA_GPU_PAINTING_THREADS: '1' },
  'cpu-rendering': { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' },
  'cpu-rendering-threads-0': { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1', WEBKIT_SKIA_GPU_PAINTING_THREADS: '0' },
  'dmabuf-off': { WEBKIT_DISABLE_DMABUF_RENDERER: '1' },
  'acceleration-never': { TARNWELL_BENCH_ACCELERATION: 'never' },
  'compositing-off': { WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  'compositing-off-cpu-rendering': { WEBKIT_DISABLE_COMPOSITING_MODE: '1', WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' },
  'lp-threads-0': { LP_NUM_THREADS: '0' },
  'compositing-on': { WEBKIT_DISABLE_COMPOSITING_MODE: '0' },
};
