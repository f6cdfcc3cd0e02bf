// How the host words the end of the view's page process: a signal sent to
// it is a kill, a fault signal a crash, an exit an exit, whatever the engine
// called it; the engine's own ends (memory limit, its API) say so first.
// And how the host reads its children from /proc.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "shell/child_exits.h"
#include "shell/page_end.h"

namespace tarnwell::shell {
namespace {

// Checks two functions against tables of made-up input, without starting a process.
// describe_page_end takes the engine's reason and the recorded exit and gives a reason word, a
// signal name, an exit status and a sentence; parse_children turns a text of process ids into
// numbers. The two tests share no state, and a new case is one more row in a table.
struct EndCase {
  std::string name;
  EngineReason engine;
  // The CLD_ code comes first, then the signal number or, for CLD_EXITED, the exit status.
  std::optional<ChildExit> exit;
  // In order: reason, signal, status, words. An end by signal leaves status unset, and an exit
  // leaves signal empty; status 0 is a real status and differs from an unset one.
  PageEnd expected;
};

TEST(PageEnd, AKillIsNamedAKillAndAFaultACrash) {
  // The signal decides between killed and crashed, not whether a core was written: SIGQUIT with
  // CLD_DUMPED is a kill, and SIGSEGV is a crash with either code. CLD_STOPPED is no end, so it
  // reads as if nothing had been recorded. When the engine gives its own reason, the signal is
  // still filled in and the sentence joins both parts with a comma.
  const std::vector<EndCase> cases = {
      {"SIGKILL", EngineReason::crashed, ChildExit{CLD_KILLED, SIGKILL},
       {"killed", "SIGKILL", std::nullopt, "killed by SIGKILL"}},
      {"SIGTERM", EngineReason::crashed, ChildExit{CLD_KILLED, SIGTERM},
       {"killed", "SIGTERM", std::nullopt, "killed by SIGTERM"}},
      {"SIGQUIT with a core is still sent by someone", EngineReason::crashed, ChildExit{CLD_DUMPED, SIGQUIT},
       {"killed", "SIGQUIT", std::nullopt, "killed by SIGQUIT"}},
      {"a segmentation fault", EngineReason::crashed, ChildExit{CLD_KILLED, SIGSEGV},
       {"crashed", "SIGSEGV", std::nullopt, "crashed with SIGSEGV"}},
      {"a segmentation fault with a core", EngineReason::crashed, ChildExit{CLD_DUMPED, SIGSEGV},
       {"crashed", "SIGSEGV", std::nullopt, "crashed with SIGSEGV"}},
      {"an abort", EngineReason::crashed, ChildExit{CLD_DUMPED, SIGABRT},
       {"crashed", "SIGABRT", std::nullopt, "crashed with SIGABRT"}},
      {"a trap", EngineReason::crashed, ChildExit{CLD_KILLED, SIGTRAP},
       {"crashed", "SIGTRAP", std::nullopt, "crashed with SIGTRAP"}},
      {"a bus error", EngineReason::crashed, ChildExit{CLD_KILLED, SIGBUS},
       {"crashed", "SIGBUS", std::nullopt, "crashed with SIGBUS"}},
      {"an illegal instruction", EngineReason::crashed, ChildExit{CLD_KILLED, SIGILL},
       {"crashed", "SIGILL", std::nullopt, "crashed with SIGILL"}},
      {"a signal without a name", EngineReason::crashed, ChildExit{CLD_KILLED, 40},
       {"killed", "signal 40", std::nullopt, "killed by signal 40"}},
      {"an exit of its own", EngineReason::crashed, ChildExit{CLD_EXITED, 1},
       {"exited", "", 1, "exited with status 1"}},
      {"an exit with status 0", EngineReason::crashed, ChildExit{CLD_EXITED, 0},
       {"exited", "", 0, "exited with status 0"}},
      {"no exit recorded", EngineReason::crashed, std::nullopt, {"unknown", "", std::nullopt, "no exit status recorded"}},
      {"a code that is no end", EngineReason::crashed, ChildExit{CLD_STOPPED, SIGSTOP},
       {"unknown", "", std::nullopt, "no exit status recorded"}},
      {"the engine's memory limit", EngineReason::memory_limit, ChildExit{CLD_KILLED, SIGKILL},
       {"memory-limit", "SIGKILL", std::nullopt, "over the engine's memory limit, killed by SIGKILL"}},
      {"the engine's memory limit, no exit", EngineReason::memory_limit, std::nullopt,
       {"memory-limit", "", std::nullopt, "over the engine's memory limit, no exit status recorded"}},
      {"ended through the engine", EngineReason::terminated_by_api, ChildExit{CLD_KILLED, SIGTERM},
       {"terminated", "SIGTERM", std::nullopt, "ended by the engine, killed by SIGTERM"}},
  };
  for (const auto& c : cases) {
    PageEnd got = describe_page_end(c.engine, c.exit);
    EXPECT_EQ(got.reason, c.expected.reason) << c.name;
    EXPECT_EQ(got.signal, c.expected.signal) << c.name;
    EXPECT_EQ(got.status, c.expected.status) << c.name;
    EXPECT_EQ(got.words, c.expected.words) << c.name;
  }
}

// Reading stops at the first entry that is not a whole positive pid and keeps those before it: "12
// 3x 4" gives 12 alone, neither the 3 nor the later 4. 2147483647 is the largest value a 32-bit
// pid_t holds, so 2147483648 ends the reading at once and the 5 after it is lost too.
TEST(PageEnd, ChildrenAreReadFromTheKernelsList) {
  const std::vector<std::pair<std::string, std::vector<pid_t>>> cases = {
      {"", {}},
      {"\n", {}},
      {"12", {12}},
      {"12 345 ", {12, 345}},
      {"12 345 \n", {12, 345}},
      {"  7  8", {7, 8}},
      {"2147483647 ", {2147483647}},
      {"2147483648 5", {}},
      {"0 5", {}},
      {"-3 5", {}},
      {"12 x3 4", {12}},
      {"12 3x 4", {12}},
  };
  // The quotes around the text make blanks and line ends visible in a failure message.
  for (const auto& [text, pids] : cases) EXPECT_EQ(child_exits::parse_children(text), pids) << '"' << text << '"';
}

}  // namespace
}  // namespace tarnwell::shell
