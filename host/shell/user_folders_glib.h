#pragma once

#include <string>

#include "shell/core_services.h"
#include "shell/path_scope.h"

namespace tarnwell::shell {

// The per-user folders as GLib reports them (XDG user directories), and the
// application's own folders named after its identifier.
UserFolders user_folders(const std::string& identifier);
AppFolders app_folders(const std::string& identifier);
std::string app_cache_folder(const std::string& identifier);

}  // namespace tarnwell::shell
