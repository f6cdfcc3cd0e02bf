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

  // What handle() would refuse the call with before it runs anything: a
  // service command without a grant or that its service does not have, an
  // application command from anywhere but the page's own content, a body in
  // a form the command does not take (raw bytes to anything but the file
  // writes). Needs only the command, the origin and the body's form, so that
  // a call can be refused before its body is read. nullopt when the call may
  // go on.
  std::optional<CallError> refusal_for(const Call& call) const;

  const Service* find_service(std::string_view name) const;

 private:
  struct Route {
    const ServiceCommand* command = nullptr;  // null: an application command
    std::vector<const config::PermissionGrant*> grants;
  };
  Result<Route, CallError> route(const Call& call) const;

  const config::PermissionTable& table_;
  std::vector<Service> services_;
  AppCommandHandler app_;
  Executor& executor_;
};

}  // namespace tarnwell::shell
