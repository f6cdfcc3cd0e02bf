// The web view settings the host benches try, each as environment variables
// for the host, which the engine reads in its page process: "as-built" adds
// nothing to what the host itself sets.
export const VIEW_SETTINGS = {
  'as-built': {},
  'gpu-threads-0': { WEBKIT_SKIA_GPU_PAINTING_THREADS: '0' },
  'gpu-threads-1': { WEBKIT_SKIA_GPU_PAINTING_THREADS: '1' },
  'cpu-rendering': { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' },
};
