#pragma once

#include <string>
#include <string_view>

#include "shell/call.h"

namespace tarnwell {

// The application's own commands. Runs on the main thread; true when the
// call was one of ours (and has been settled), false otherwise.
bool dispatch_command(const shell::Call& call, shell::Responder& done);

std::string greeting_for(std::string_view name);

}  // namespace tarnwell
