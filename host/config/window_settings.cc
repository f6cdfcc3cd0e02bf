#include "config/window_settings.h"

namespace tarnwell::config {

WindowSettings main_window_settings() {
  WindowSettings w;
  w.label = "main";
  w.create_at_start = true;
  w.page = "index.html";
  w.title = "Tarnwell";
  w.size = {1280, 800};
  w.min_size = {900, 600};
  w.centered = true;
  w.maximized = true;
  // The page draws its own title bar with the drag region and the buttons.
  w.decorations = false;
  return w;
}

}  // namespace tarnwell::config
