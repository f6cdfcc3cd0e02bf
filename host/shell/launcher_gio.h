#pragma once

#include <gtk/gtk.h>

#include "shell/opener_service.h"

namespace tarnwell::shell {

// Opens files and addresses through GIO's default-application launch: the
// handler registered for the file's type or the address's scheme, started
// directly, never through a shell.
class GioLauncher : public Launcher {
 public:
  void open_file(const std::string& canonical_path, std::function<void(std::optional<std::string>)> done) override;
  void open_uri(const std::string& uri, std::function<void(std::optional<std::string>)> done) override;
};

}  // namespace tarnwell::shell
