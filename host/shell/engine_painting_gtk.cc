/*
 * Sets one engine environment variable, keeping any existing value, even empty.
 */
#include "shell/engine_painting_gtk.h"

#include <glib.h>

namespace tarnwell::shell {

void choose_engine_painting() { g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", FALSE); }

}  // namespace tarnwell::shell
