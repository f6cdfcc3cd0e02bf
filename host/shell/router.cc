/*
 * Decides whether a page call may run and on which thread, then sees that it is answered. The
 * checks sit in route(), which runs nothing, and both the early refusal and the real handling go
 * through it, so the two apply the same rules. A route points at a command inside services_, and
 * worker jobs keep that pointer and the router's own, so the router has to outlive them.
 */
#include "shell/router.h"

#include <memory>

namespace tarnwell::shell {
namespace {

constexpr std::string_view kServicePrefix = "plugin:";

}  // namespace

Router::Router(const config::PermissionTable& table, std::vector<Service> services, AppCommandHandler app,
               Executor& executor)
    : table_(table), services_(std::move(services)), app_(app), executor_(executor) {}

const Service* Router::find_service(std::string_view name) const {
  for (const auto& s : services_)
    if (s.name == name) return &s;
  return nullptr;
}

Result<Router::Route, CallError> Router::route(const Call& call) const {
  const std::string& name = call.command;
  config::CallSite site{call.origin.window_label, call.origin.webview_label, call.origin.local};

  if (name.starts_with(kServicePrefix)) {
    auto grants = table_.grants_for(name, site);
    // Checked before the name is looked up, so a command without a grant gets this refusal whether
    // or not it exists.
    if (grants.empty()) return errors::not_allowed_by_acl(name);
    std::string_view rest = std::string_view(name).substr(kServicePrefix.size());
    std::size_t bar = rest.find('|');
    std::string_view service_name = rest.substr(0, bar);
    // For "plugin:fs|x" the bar is at 2 and the parts are "fs" and "x". Without a bar the whole
    // rest is the service and the command name is empty.
    std::string_view command_name = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    const Service* service = find_service(service_name);
    const ServiceCommand* command = nullptr;
    if (service) {
      auto it = service->commands.find(command_name);
      if (it != service->commands.end()) command = &it->second;
    }
    if (!command) return errors::command_not_found(std::string(command_name));
    if (call.form != command->body) return errors::unexpected_body();
    return Route{command, std::move(grants)};
  }

  // Application commands carry no grant; only the page's local content may
  // send them.
  if (!call.origin.local) return errors::not_allowed_by_acl(name);
  // None of them takes raw bytes.
  if (call.form != BodyForm::json) return errors::unexpected_body();
  return Route{};
}

std::optional<CallError> Router::refusal_for(const Call& call) const {
  auto r = route(call);
  if (!r) return r.error();
  return std::nullopt;
}

void Router::handle(Call call, Responder done) const {
  auto r = route(call);
  if (!r) return done(r.error());
  Route route = std::move(r).value();
  if (!route.command) {
    // The handler gets done by reference and it is used again here, so a handler that returns
    // false must not have moved from it.
    if (!app_(call, done)) done(errors::command_not_found(call.command));
    return;
  }
  const ServiceCommand* command = route.command;
  call.grants = std::move(route.grants);
  if (command->run_on == RunOn::main_thread) return command->handle(call, std::move(done));
  // Worker: the reply comes back to the main thread through the executor.
  // The responder is taken by whichever side settles the call: the worker,
  // or this thread when no worker can be had.
  auto shared_call = std::make_shared<Call>(std::move(call));
  auto slot = std::make_shared<std::optional<Responder>>(std::move(done));
  auto refused = executor_.on_worker([this, command, shared_call, slot] {
    Responder done = std::move(**slot);
    slot->reset();
    // The job keeps shared_call alive only until it ends, so a command that answers later must not
    // hold on to the reference.
    command->handle(*shared_call, [this, done = std::move(done)](CallResult r) mutable {
      executor_.on_main([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
    });
  });
  // A refused job was dropped, so the responder is still in the slot. When a worker has the job,
  // the slot is not read here, since the worker may be emptying it at that moment.
  if (refused && *slot) {
    Responder done = std::move(**slot);
    slot->reset();
    done(errors::no_thread(shared_call->command, *refused));
  }
}

}  // namespace tarnwell::shell
