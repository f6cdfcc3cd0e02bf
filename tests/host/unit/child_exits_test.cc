// The SIGCHLD recorder over real children: each ends as the kernel ends it
// (a signal from outside, its own fault, an exit), the recorder keeps what
// the kernel said, exactly as the reaper's waitpid then reads it, and the
// handler that was in place before still hears every signal.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "shell/child_exits.h"

extern char** environ;

namespace tarnwell::shell {
namespace {

// A shell that ends itself as `script` says, without leaving a core file.
pid_t start_child(const std::string& script) {
  std::string line = "ulimit -c 0; " + script;
  const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  return pid;
}

// Waits for the record of `pid`, as long as a child on a loaded machine may
// take to start and end, then reaps the child; the record and what waitpid
// said.
struct Ended {
  std::optional<ChildExit> recorded;
  int status = 0;
};
Ended wait_for_end(pid_t pid) {
  Ended e;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(e.recorded = child_exits::find(pid)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(waitpid(pid, &e.status, 0), pid);
  if (!e.recorded) e.recorded = child_exits::find(pid);
  return e;
}

ChildExit as_waitpid_says(int status) {
  if (WIFEXITED(status)) return {CLD_EXITED, WEXITSTATUS(status)};
  return {WCOREDUMP(status) ? CLD_DUMPED : CLD_KILLED, WTERMSIG(status)};
}

std::atomic<int> heard_with_info{0};
std::atomic<int> heard_plain{0};
void earlier_action(int, siginfo_t*, void*) { heard_with_info.fetch_add(1); }
void earlier_handler(int) { heard_plain.fetch_add(1); }

struct Case {
  std::string name;
  std::string script;  // "$$" is the child
  bool killed_from_outside;
  int code_or_signal;
};

TEST(ChildExits, EveryEndIsRecordedAsTheKernelGaveItAndPassedOn) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &before), 0);
  // A handler of someone else's is in place, as GLib's is in the shell.
  struct sigaction theirs {};
  theirs.sa_sigaction = &earlier_action;
  theirs.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
  ASSERT_EQ(sigaction(SIGCHLD, &theirs, nullptr), 0);
  ASSERT_TRUE(child_exits::install());
  ASSERT_TRUE(child_exits::install()) << "a second install over itself";

  const std::vector<Case> cases = {
      {"SIGKILL from outside", "exec sleep 30", true, SIGKILL},
      {"SIGTERM from outside", "exec sleep 30", true, SIGTERM},
      {"a segmentation fault", "kill -s SEGV $$", false, SIGSEGV},
      {"an abort", "kill -s ABRT $$", false, SIGABRT},
      {"an exit", "exit 3", false, 3},
      {"a clean exit", "exit 0", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int heard = heard_with_info.load();
    pid_t pid = start_child(c.script);
    ASSERT_GT(pid, 0);
    if (c.killed_from_outside) {
      ASSERT_EQ(kill(pid, c.code_or_signal), 0);
    }
    Ended e = wait_for_end(pid);
    ASSERT_TRUE(e.recorded.has_value());
    EXPECT_EQ(*e.recorded, as_waitpid_says(e.status));
    EXPECT_EQ(e.recorded->status, c.code_or_signal);
    EXPECT_EQ(e.recorded->code == CLD_EXITED, c.script.starts_with("exit"));
    EXPECT_GT(heard_with_info.load(), heard) << "the earlier handler did not hear the signal";
  }

  // Someone puts a plain handler over the recorder; installing again puts
  // the recorder back in front of it.
  struct sigaction plain {};
  plain.sa_handler = &earlier_handler;
  plain.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  ASSERT_EQ(sigaction(SIGCHLD, &plain, nullptr), 0);
  ASSERT_TRUE(child_exits::install());
  int plain_heard = heard_plain.load();
  pid_t pid = start_child("kill -s KILL $$");
  ASSERT_GT(pid, 0);
  Ended e = wait_for_end(pid);
  ASSERT_TRUE(e.recorded.has_value());
  EXPECT_EQ(*e.recorded, (ChildExit{CLD_KILLED, SIGKILL}));
  EXPECT_GT(heard_plain.load(), plain_heard);

  // Ignored SIGCHLD means the kernel reaps at once; the recorder stays out.
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignored, nullptr), 0);
  EXPECT_FALSE(child_exits::install());
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ASSERT_EQ(sigaction(SIGCHLD, &before, nullptr), 0);
}

TEST(ChildExits, AChildNeverStartedOrStillRunningHasNoRecord) {
  ASSERT_TRUE(child_exits::install());
  pid_t pid = start_child("exec sleep 30");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(child_exits::find(pid), std::nullopt);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  Ended e = wait_for_end(pid);
  EXPECT_EQ(e.recorded, (std::optional<ChildExit>(ChildExit{CLD_KILLED, SIGKILL})));
  EXPECT_EQ(child_exits::find(getpid()), std::nullopt);
}

TEST(ChildExits, TheHostsChildrenAreFoundByName) {
  pid_t pid = start_child("exec sleep 30");
  ASSERT_GT(pid, 0);
  // Until the exec is done the child carries the test's own name.
  std::vector<pid_t> found;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((found = child_exits::children_named("sleep")).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(found, std::vector<pid_t>{pid});
  EXPECT_EQ(child_exits::children_named("no-such-name"), std::vector<pid_t>{});
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(child_exits::children_named("sleep"), std::vector<pid_t>{});
}

}  // namespace
}  // namespace tarnwell::shell
