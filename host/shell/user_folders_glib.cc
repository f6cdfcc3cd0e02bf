/*
 * Combines the directories GLib reports for the user with the application's own data and cache
 * paths, which are built by appending the identifier; it only computes paths and creates no
 * folder.
 */
#include "shell/user_folders_glib.h"

#include <glib.h>

#include "shell/gobject_ptr.h"

namespace tarnwell::shell {
namespace {

std::optional<std::string> special(GUserDirectory d) {
  const char* p = g_get_user_special_dir(d);
  // GLib returns null for a directory that is not set; null and empty both become nullopt.
  if (!p || !*p) return std::nullopt;
  return std::string(p);
}

std::string joined(const char* base, const std::string& name) {
  GCharPtr p(g_build_filename(base, name.c_str(), nullptr));
  // Copies the characters while p still holds the buffer.
  return p.get();
}

}  // namespace

AppFolders app_folders(const std::string& identifier) {
  std::string data = joined(g_get_user_data_dir(), identifier);
  return {data, data};
}

std::string app_cache_folder(const std::string& identifier) { return joined(g_get_user_cache_dir(), identifier); }

UserFolders user_folders(const std::string& identifier) {
  UserFolders f;
  f.home = std::string(g_get_home_dir());
  f.download = special(G_USER_DIRECTORY_DOWNLOAD);
  f.document = special(G_USER_DIRECTORY_DOCUMENTS);
  f.desktop = special(G_USER_DIRECTORY_DESKTOP);
  AppFolders app = app_folders(identifier);
  // Both fields of app hold the same path, so app_data alone covers them.
  f.private_folders = {app.app_data, app_cache_folder(identifier)};
  return f;
}

}  // namespace tarnwell::shell
