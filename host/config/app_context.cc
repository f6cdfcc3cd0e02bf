/*
 * Assembles everything the shell needs at start into one AppContext: fixed product data, the
 * embedded assets, the resolved permission table and the decoded page scripts. The checks run in
 * sequence, and the first that fails ends the build with a plain error text. The parts stay in
 * locals until the last statement moves them into the context, so a caller gets a complete context
 * or none.
 */
#include "config/app_context.h"

#include "config/generated_assets.h"

namespace tarnwell::config {
namespace {

constexpr const char* kProductName = "Tarnwell";
constexpr const char* kVersion = "1.40.0";
constexpr const char* kIdentifier = "com.vennacor.tarnwell";
constexpr const char* kAuthors = "Vennacor LLC";
constexpr const char* kTagline = "Kiln Moisture Mapping & Analysis";
constexpr const char* kExecutable = "tarnwell_v1";

// The host global's scripts, in injection order: the shell's own interface
// creates the global, the three services add their members to it.
constexpr const char* kHostGlobalScripts[] = {"host-core.js", "host-dialog.js", "host-fs.js", "host-opener.js"};

// All or nothing: one missing or undecodable script fails the whole list, since the later scripts
// rely on the global the first one creates.
Result<std::vector<HostScript>, std::string> host_global_scripts() {
  AssetMap scripts(generated::shell_scripts());
  std::vector<HostScript> out;
  for (const char* name : kHostGlobalScripts) {
    // Keys in the map carry a leading slash and find compares exactly, so "host-fs.js" is looked
    // up as "/host-fs.js".
    std::string key = "/";
    key += name;
    const EmbeddedAsset* a = scripts.find(key);
    if (!a) return std::string("host-global script missing: ") + name;
    auto text = decode_asset(*a);
    if (!text) return text.error().text;
    out.push_back({name, std::move(text).value()});
  }
  return out;
}

}  // namespace

ContextResult build_app_context(AssetMap assets) {
  Configuration config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;
  config.windows = {main_window_settings()};
  config.security = SecuritySettings{};
  config.tray_icon = false;
  config.build.frontend_dist = "../dist";
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};

  // This entry is the last fallback of AssetMap::lookup; without it some request paths would find
  // nothing.
  if (!assets.find("/index.html")) return std::string("embedded asset map has no /index.html");

  ProductInfo product;
  product.name = kProductName;
  auto version = parse_semver(kVersion);
  if (!version) return std::string("version is not a semantic version: ") + kVersion;
  product.version = *version;
  product.version_text = kVersion;
  product.authors = kAuthors;
  product.description = std::string(kProductName) + " - " + kTagline;
  product.executable_name = kExecutable;

  std::vector<std::string> window_patterns;
  // Labels serve as glob patterns here, so a '*' or '?' in one would match more than its own
  // window, and an empty one makes resolve fail.
  for (const auto& w : config.windows) window_patterns.push_back(w.label);
  auto table = PermissionTable::resolve(granted_permissions(), window_patterns, command_scopes(), global_scopes());
  if (!table) return table.error();

  auto scripts = host_global_scripts();
  if (!scripts) return scripts.error();

  return AppContext{std::move(config),         std::move(assets), default_window_icon(), std::move(product),
                    std::move(table).value(), std::move(scripts).value()};
}

}  // namespace tarnwell::config
