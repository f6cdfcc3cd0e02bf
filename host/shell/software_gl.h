#pragma once

// How the web engine composites the page when Mesa's software rasteriser
// (llvmpipe) is what draws it. Mesa 22.3's llvmpipe (Debian 12) checks,
// before a texture is written, whether any GL context's scenes still refer to
// it, and reads another context's scene without that scene's lock while one
// of the rasteriser threads resets it: the page process then dies with
// SIGSEGV in swrast_dri.so. With accelerated compositing the page process
// keeps several GL contexts on the one llvmpipe screen (the compositor
// thread's, the tile painting threads' and the 3D view's WebGL context), and
// the compositor and painting threads are where it died. Without accelerated
// compositing the engine paints the page on the CPU, without compositor or
// painting threads, and the only GL work left in the page process is the 3D
// view's WebGL on the page's own thread; bench/view-process counts the ends
// and bench/scene-host the cost.
//
// A GPU driver is not affected and keeps accelerated compositing, so the
// setting is made only where the software rasteriser renders: when Mesa is
// told to (LIBGL_ALWAYS_SOFTWARE) or when there is no GPU render node for a
// hardware driver to open. The engine's variable, when the user set it, wins
// either way (WEBKIT_DISABLE_COMPOSITING_MODE=0 keeps compositing). This can
// go once the Mesa the host runs on takes the scene's lock there (later
// releases do).
//
// Called on the main thread at start-up, before the engine reads its
// environment and before the shell starts threads of its own; it lists one
// folder and reads the environment.
#include <optional>
#include <string>

namespace tarnwell::shell {

// What decides whether the software rasteriser renders, as found.
struct GlFacts {
  // A GPU render node (/dev/dri/renderD*) exists.
  bool render_node = false;
  // LIBGL_ALWAYS_SOFTWARE, when set.
  std::optional<std::string> always_software;
  // The engine's variable that the host would set, when the user set it.
  std::optional<std::string> user_choice;
};

struct EnvSetting {
  std::string name;
  std::string value;
  bool operator==(const EnvSetting&) const = default;
};

// Whether Mesa reads LIBGL_ALWAYS_SOFTWARE as on: "1", "true", "y" or "yes",
// the case of the letters aside, as Mesa's own reading of the variable.
bool mesa_flag_on(const std::string& value);

// The variable to set for these facts, or none.
std::optional<EnvSetting> software_gl_setting(const GlFacts& facts);

// The facts of this machine and process: render nodes under `dri_folder`
// and the two variables in the environment.
GlFacts read_gl_facts(const std::string& dri_folder = "/dev/dri");

// Sets the variable of software_gl_setting(read_gl_facts()), if any.
void apply_software_gl_setting();

}  // namespace tarnwell::shell
