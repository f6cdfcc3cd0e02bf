#pragma once

// The words for how the view's page process ended, from what the engine
// said (it reports a kill and a fault alike, as a crash) and what the
// kernel recorded for the process. Plain C++, no state; any thread.
#include <optional>
#include <string>

#include "shell/child_exits.h"

namespace tarnwell::shell {

// The engine's own reason for the end.
enum class EngineReason { crashed, memory_limit, terminated_by_api };

struct PageEnd {
  // "crashed" (a fault signal), "killed" (any other signal), "exited",
  // "memory-limit" and "terminated" (the engine ended it), or "unknown"
  // when no exit of the process was recorded.
  std::string reason;
  std::string signal;         // "SIGKILL"; empty when no signal ended it
  std::optional<int> status;  // the exit status, for "exited"
  // For the host's line: "killed by SIGKILL", "crashed with SIGSEGV", ...
  std::string words;
  bool operator==(const PageEnd&) const = default;
};

PageEnd describe_page_end(EngineReason engine, const std::optional<ChildExit>& exit);

// "SIGSEGV", or "signal 40" for one without a name here.
std::string signal_name(int signal);

}  // namespace tarnwell::shell
