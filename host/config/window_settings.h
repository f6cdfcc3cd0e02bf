#pragma once

#include <optional>
#include <string>

namespace tarnwell::config {

// Sizes are logical pixels; the display's scale factor multiplies them.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct WindowSettings {
  std::string label;
  bool create_at_start = true;
  std::string page;  // asset path loaded into the web view
  std::string title;
  Size size;
  Size min_size;
  std::optional<Size> max_size;
  bool centered = true;
  bool maximized = false;
  bool fullscreen = false;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool file_drop = true;
  bool zoom_hotkeys = false;   // Ctrl with plus, minus or the wheel
  bool incognito = false;      // off: local storage and cookies persist
  bool scripts_enabled = true;
  bool browser_extensions = false;
  bool autofill = true;
};

// The one window of the application, labelled "main".
WindowSettings main_window_settings();

}  // namespace tarnwell::config
