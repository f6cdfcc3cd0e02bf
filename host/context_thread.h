#pragma once

#include <functional>
#include <string>

#include "config/app_context.h"

namespace tarnwell {

using ContextBuilder = std::function<config::ContextResult(config::AssetMap)>;

constexpr std::size_t kContextThreadStack = std::size_t{8} << 20;  // 8 MiB, not the main thread's default
constexpr const char* kContextThreadName = "gen-app-context";      // at most 15 characters

struct ContextThreadOutcome {
  bool started = false;
  std::string start_error;  // the system's error when the thread did not start
  std::optional<config::ContextResult> result;
};

// Runs `builder` with the asset map moved into a thread of its own and waits
// for it. A builder that throws counts as a failed build.
ContextThreadOutcome build_on_context_thread(ContextBuilder builder, config::AssetMap assets,
                                             std::size_t stack_size = kContextThreadStack);

}  // namespace tarnwell
