/*
 * Answers the "greet" command with a JSON string. A bad name argument also returns true, because
 * done has already been called with the error.
 */
#include "dispatch.h"

namespace tarnwell {

std::string greeting_for(std::string_view name) {
  return "Hello, " + std::string(name) + "! Tarnwell's host is listening.";
}

bool dispatch_command(const shell::Call& call, shell::Responder& done) {
  if (call.command != "greet") return false;
  auto name = shell::string_arg(call, "greet", "name");
  if (!name) {
    done(name.error());
    return true;
  }
  done(shell::Reply::json(greeting_for(name.value())));
  return true;
}

}  // namespace tarnwell
