#include "shell/page_end.h"

#include <sys/wait.h>

#include <csignal>

namespace tarnwell::shell {
namespace {

struct Named {
  int signal;
  const char* name;
  // Raised by the process's own fault (or its own abort), not sent to it by
  // someone. The kernel's record cannot tell a SIGSEGV that another program
  // sent from a real one; such a signal is read as the fault it names.
  bool fault;
};

constexpr Named kSignals[] = {
    {SIGHUP, "SIGHUP", false},   {SIGINT, "SIGINT", false},   {SIGQUIT, "SIGQUIT", false}, {SIGILL, "SIGILL", true},
    {SIGTRAP, "SIGTRAP", true},  {SIGABRT, "SIGABRT", true},  {SIGBUS, "SIGBUS", true},    {SIGFPE, "SIGFPE", true},
    {SIGKILL, "SIGKILL", false}, {SIGUSR1, "SIGUSR1", false}, {SIGSEGV, "SIGSEGV", true},  {SIGUSR2, "SIGUSR2", false},
    {SIGPIPE, "SIGPIPE", false}, {SIGALRM, "SIGALRM", false}, {SIGTERM, "SIGTERM", false}, {SIGXCPU, "SIGXCPU", false},
    {SIGXFSZ, "SIGXFSZ", false}, {SIGSYS, "SIGSYS", true},
};

const Named* named(int signal) {
  for (const auto& n : kSignals)
    if (n.signal == signal) return &n;
  return nullptr;
}

}  // namespace

std::string signal_name(int signal) {
  if (const Named* n = named(signal)) return n->name;
  return "signal " + std::to_string(signal);
}

PageEnd describe_page_end(EngineReason engine, const std::optional<ChildExit>& exit) {
  PageEnd end;
  if (exit && exit->code == CLD_EXITED) {
    end.reason = "exited";
    end.status = exit->status;
    end.words = "exited with status " + std::to_string(exit->status);
  } else if (exit && (exit->code == CLD_KILLED || exit->code == CLD_DUMPED)) {
    const Named* n = named(exit->status);
    bool fault = n && n->fault;
    end.reason = fault ? "crashed" : "killed";
    end.signal = signal_name(exit->status);
    end.words = (fault ? "crashed with " : "killed by ") + end.signal;
  } else {
    end.reason = "unknown";
    end.words = "no exit status recorded";
  }
  // When the engine ended the process itself, that is the cause; how the
  // process went follows.
  if (engine == EngineReason::memory_limit || engine == EngineReason::terminated_by_api) {
    end.reason = engine == EngineReason::memory_limit ? "memory-limit" : "terminated";
    end.words = (engine == EngineReason::memory_limit ? "over the engine's memory limit, " : "ended by the engine, ") +
                end.words;
  }
  return end;
}

}  // namespace tarnwell::shell
