#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/permissions.h"
#include "shell/path_scope.h"
#include "shell/service.h"

namespace tarnwell::shell {

// Hands a file or an address to the system's default application; never
// through a shell. `done` gets the system's error text on failure.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual void open_file(const std::string& canonical_path, std::function<void(std::optional<std::string>)> done) = 0;
  virtual void open_uri(const std::string& uri, std::function<void(std::optional<std::string>)> done) = 0;
};

// The address as it will be handed on, when its scheme and form are allowed
// by the url entries of `scope`; nullopt otherwise.
std::optional<std::string> allowed_url(std::string_view url, const config::AccessScope& scope);

// The canonical path when `path` (not percent-encoded) is a regular file
// inside the path entries of `scope`; nullopt otherwise.
std::optional<std::string> allowed_open_path(std::string_view path, const config::AccessScope& scope,
                                             const UserFolders& folders);

struct OpenerContext {
  const config::PermissionTable* table = nullptr;
  const UserFolders* folders = nullptr;
  Launcher* launcher = nullptr;
};

// open_path and open_url, on the main thread (the launch itself is
// asynchronous).
Service make_opener_service(OpenerContext ctx);

}  // namespace tarnwell::shell
