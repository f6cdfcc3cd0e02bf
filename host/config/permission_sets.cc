// The rights of the window "main": which service commands the page may send
// and which paths and addresses they may touch. Fixed at build time.
#include "config/permissions.h"

namespace tarnwell::config {
namespace {

// Ties the open_path grant to its entry in command_scopes. An id used in a grant but not defined
// there makes PermissionTable::resolve fail, and with it the whole application context.
constexpr int kOpenPathScope = 1;

// A command without a scope id: its grant names no command scope of its own.
PermissionCommand cmd(std::string name) { return {std::move(name), std::nullopt}; }

// Keeps the order of the names, which is also the order in which resolve creates the grants and
// grants_for returns them.
std::vector<PermissionCommand> cmds(std::initializer_list<const char*> names) {
  std::vector<PermissionCommand> out;
  for (const char* n : names) out.push_back(cmd(n));
  return out;
}

}  // namespace

// PermissionTable::resolve turns each service and command pair into one grant, so "version" under
// "app" becomes "plugin:app|version". The service is part of that text, which keeps the "new" of
// images, menus and the tray apart. "message" stands in three sets and yields three grants, yet
// command_count counts it once. A command listed nowhere here gets no grant, so adding or removing
// a name changes what the page may call.
std::vector<Permission> granted_permissions() {
  // Several sets may name the same command; each contributes its own grant.
  return {
      {"app-info", "app",
       cmds({"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
             "version", "shell_version"})},
      {"dialog-files", "dialog", cmds({"message", "open", "save"})},
      {"dialog-alert", "dialog", cmds({"message"})},
      {"dialog-notice", "dialog", cmds({"message"})},
      {"event-bus", "event", cmds({"emit", "emit_to", "listen", "unlisten"})},
      {"file-access", "fs", cmds({"open", "read_dir", "read_text_file", "write", "write_file", "write_text_file"})},
      {"images", "image", cmds({"from_bytes", "from_path", "new", "rgba", "size"})},
      {"menus", "menu",
       cmds({"append",
             "create_default",
             "get",
             "insert",
             "is_checked",
             "is_enabled",
             "items",
             "new",
             "popup",
             "prepend",
             "remove",
             "remove_at",
             "set_accelerator",
             "set_as_app_menu",
             "set_as_help_menu_for_nsapp",
             "set_as_window_menu",
             "set_as_windows_menu_for_nsapp",
             "set_checked",
             "set_enabled",
             "set_icon",
             "set_text",
             "text"})},
      {"opener-files", "opener", {{"open_path", kOpenPathScope}, cmd("open_url"), cmd("reveal_item_in_dir")}},
      {"opener-links", "opener", cmds({"open_url"})},
      {"paths", "path",
       cmds({"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"})},
      {"resources", "resources", cmds({"close"})},
      {"tray", "tray",
       cmds({"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
             "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
             "set_visible"})},
      {"webview-info", "webview",
       cmds({"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"})},
      {"window-state", "window",
       cmds({"activity_name",    "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
             "inner_position",   "inner_size",         "is_always_on_top", "is_closable",    "is_decorated",
             "is_enabled",       "is_focused",         "is_fullscreen",    "is_maximizable", "is_maximized",
             "is_minimizable",   "is_minimized",       "is_resizable",     "is_visible",     "monitor_from_point",
             "outer_position",   "outer_size",         "primary_monitor",  "scale_factor",   "scene_identifier",
             "theme",            "title"})},
      {"window-controls", "window",
       cmds({"close", "internal_toggle_maximize", "is_maximized", "maximize", "minimize", "start_dragging",
             "toggle_maximize", "unmaximize"})},
  };
}

// Scopes that belong to single commands, keyed by the id a grant carries. Only open_path uses one;
// open_url and reveal_item_in_dir in the same set have none.
std::map<int, AccessScope> command_scopes() {
  return {
      {kOpenPathScope,
       {{ScopeEntry::path("$DOWNLOAD/**"), ScopeEntry::path("$DOCUMENT/**"), ScopeEntry::path("$DESKTOP/**"),
         ScopeEntry::path("$HOME/**")},
        {}}},
  };
}

// Scopes for a whole service, keyed by the same service name the permissions use. For a service
// without an entry, such as "dialog", PermissionTable::global_scope returns null.
std::map<std::string, AccessScope> global_scopes() {
  return {
      {"fs",
       {{ScopeEntry::path("$DOWNLOAD"), ScopeEntry::path("$DOWNLOAD/**"), ScopeEntry::path("$DOCUMENT"),
         ScopeEntry::path("$DOCUMENT/**"), ScopeEntry::path("$DESKTOP"), ScopeEntry::path("$DESKTOP/**")},
        {}}},
      {"opener",
       {{ScopeEntry::url("mailto:*"), ScopeEntry::url("tel:*"), ScopeEntry::url("http://*"),
         ScopeEntry::url("https://*")},
        {}}},
  };
}

}  // namespace tarnwell::config
