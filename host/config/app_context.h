#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/asset_map.h"
#include "config/permissions.h"
#include "config/product_info.h"
#include "config/result.h"
#include "config/window_icon.h"
#include "config/window_settings.h"

namespace tarnwell::config {

struct SecuritySettings {
  bool host_global = true;                          // inject the host global into every page load
  std::optional<std::string> content_security_policy;  // none: no header, nothing rewritten
  bool freeze_prototype = false;
  bool isolation = false;
};

struct BuildSettings {
  std::string frontend_dist;  // where the page asset is taken from at build time
};

struct BundleSettings {
  std::vector<std::string> icons;
};

struct Configuration {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the per-user folders of the application
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  bool tray_icon = false;
  BuildSettings build;
  BundleSettings bundle;
};

// A page script the shell injects into every page load before the page's
// own scripts.
struct HostScript {
  std::string name;
  std::string source;
};

struct AppContext {
  Configuration config;
  AssetMap assets;
  WindowIcon default_window_icon;
  ProductInfo product;
  PermissionTable permissions;
  std::vector<HostScript> host_global_scripts;  // core, dialog, fs, opener: in this order
};

using ContextResult = Result<AppContext, std::string>;

// Builds the context from build-time constants and the embedded asset map.
// Runs once, on the context thread.
ContextResult build_app_context(AssetMap assets);

}  // namespace tarnwell::config
