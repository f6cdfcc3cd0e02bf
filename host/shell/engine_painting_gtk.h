#pragma once

// How the web engine paints the page's 2D content. WebKitGTK 2.50 paints
// tiles with Skia on GL in worker threads of the page process; on Mesa's
// software rasteriser (a machine without a GPU driver, a remote or virtual
// display) those threads crash the page process inside the rasteriser. The
// engine reads its choice from the environment when the page process
// starts, so this runs on the main thread before the web context is made.
// It can go once the engine's own default avoids that crash.

namespace tarnwell::shell {

// Sets the engine's painting choice unless the environment already names
// one, so a user can still choose otherwise.
void choose_engine_painting();

}  // namespace tarnwell::shell
