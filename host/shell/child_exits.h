#pragma once

// How the host's child processes ended, as the kernel told the host in
// SIGCHLD. The web view's page process is such a child, and the engine
// reports its end only as a broken connection, the same for a SIGKILL as
// for a fault. GLib's child watch reaps the child on its own worker thread
// as soon as it ends (through a pidfd here; older GLib through a SIGCHLD
// handler of its own), often before the engine's report reaches the main
// loop, so a wait of ours then would find nothing. The signal's own record
// (si_pid, si_code, si_status) is kept instead: the kernel fills it in when
// the child ends, whoever reaps it. A recorder is put in front of whatever
// SIGCHLD handler is in place and hands every signal on to it.
//
// Threads: the recorder runs on whichever thread the kernel gives the
// signal and does only async-signal-safe work on lock-free atomics;
// everything else is for one thread, the GTK main thread in the shell.
// Nothing here blocks.
#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace tarnwell::shell {

// A child's end as si_code (CLD_EXITED, CLD_KILLED, CLD_DUMPED) and
// si_status (the exit status, or the signal) give it.
struct ChildExit {
  int code = 0;
  int status = 0;
  bool operator==(const ChildExit&) const = default;
};

namespace child_exits {

// Puts the recorder in front of the SIGCHLD handler now in place, unless it
// is already there. Call again after something may have installed a handler
// of its own over it (a GLib that watches children by signal does so when
// it makes its first child watch): the recorder then chains to that one. False, with nothing
// changed, when SIGCHLD is ignored (the kernel then reaps children without
// a signal) or the system refuses.
bool install();

// Children whose end the recorder also looks for on every SIGCHLD, in case
// the signal that told of their end was merged with another child's (the
// kernel keeps one pending SIGCHLD): it peeks at them without reaping.
// At most kWatched at once; the oldest gives way.
inline constexpr int kWatched = 8;
void watch(pid_t pid);

// The recorded end of `pid`, if a SIGCHLD told of it (the last kRecords
// ends are kept).
inline constexpr int kRecords = 64;
std::optional<ChildExit> find(pid_t pid);

// The host's children whose command name (/proc/<pid>/comm) is `comm`, from
// /proc/self/task/*/children. An ended child stays listed until reaped.
std::vector<pid_t> children_named(std::string_view comm);

// The pids in a /proc/<pid>/task/<tid>/children text ("12 345 "); anything
// that is not a positive number ends the list.
std::vector<pid_t> parse_children(std::string_view text);

}  // namespace child_exits
}  // namespace tarnwell::shell
