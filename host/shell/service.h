#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/call.h"

namespace tarnwell::shell {

// Services' commands run either on the main thread (anything that touches
// the window or a dialog) or on a worker (file I/O).
enum class RunOn { main_thread, worker };

struct ServiceCommand {
  RunOn run_on = RunOn::main_thread;
  // A worker command may take the call's body for a write that goes on
  // after the handler returns.
  std::function<void(Call&, Responder)> handle;
  // The form of arguments the command takes; a call in the other form is
  // refused before its body is read.
  BodyForm body = BodyForm::json;
};

struct Service {
  std::string name;  // "fs" for "plugin:fs|..."
  std::map<std::string, ServiceCommand, std::less<>> commands;
};

// The one way work crosses threads: run on the GTK main thread, or on one of
// the worker threads, now or once a time has come.
class Executor {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Executor() = default;
  virtual void on_main(std::function<void()> fn) = 0;
  // Nothing when a worker has the job; otherwise why no worker can take it
  // (none runs and none can be started), and the job is dropped.
  virtual std::optional<std::string> on_worker(std::function<void()> fn) = 0;
  virtual void on_worker_at(Clock::time_point when, std::function<void()> fn) = 0;
};

// Runs each job on the calling thread, a job for later once its time has
// come: for tests and for code that is already on the right thread.
class InlineExecutor : public Executor {
 public:
  void on_main(std::function<void()> fn) override { fn(); }
  std::optional<std::string> on_worker(std::function<void()> fn) override {
    fn();
    return std::nullopt;
  }
  void on_worker_at(Clock::time_point when, std::function<void()> fn) override {
    std::this_thread::sleep_until(when);
    fn();
  }
};

}  // namespace tarnwell::shell
