#pragma once

#include "context_thread.h"
#include "shell/shell.h"

namespace tarnwell {

// The start-up routine: registers the services, installs the command
// dispatcher, builds the context on its own thread and runs the event loop.
// Ends the process: with the shell's exit code after a normal close, with
// status 101 after one line on standard error on any fatal failure.
[[noreturn]] void run_host();

// The same start-up with a different context builder or test hooks, for the
// test and benchmark executables only.
struct HostOptions {
  ContextBuilder builder;
  shell::ShellTestHooks hooks;
};
[[noreturn]] void run_host_with(HostOptions options);

constexpr int kFatalExitStatus = 101;

// The executable's entry point.
void host_main();

}  // namespace tarnwell
