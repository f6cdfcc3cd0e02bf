#pragma once

#include <vector>

#include "config/permissions.h"
#include "shell/call.h"
#include "shell/service.h"

namespace tarnwell::shell {

// The application's own command handler: true when it handled the call (and
// then settles it), false when the name is not one of its commands.
using AppCommandHandler = bool (*)(const Call&, Responder&);

// Routes one page call: a "plugin:" command to its service after the
// permission check, anything else to the application's handler.
class Router {
 public:
  Router(const config::PermissionTable& table, std::vector<Service> services, AppCommandHandler app,
         Executor& executor);

  // Main thread. Settles `done` exactly once, always on the main thread.
  void handle(Call call, Responder done) const;

  const Service* find_service(std::string_view name) const;

 private:
  const config::PermissionTable& table_;
  std::vector<Service> services_;
  AppCommandHandler app_;
  Executor& executor_;
};

}  // namespace tarnwell::shell
