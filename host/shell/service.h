#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/call.h"

namespace tarnwell::shell {

// Services' commands run either on the main thread (anything that touches
// the window or a dialog) or on a worker (file I/O).
enum class RunOn { main_thread, worker };

struct ServiceCommand {
  RunOn run_on = RunOn::main_thread;
  std::function<void(const Call&, Responder)> handle;
  // The form of arguments the command takes; a call in the other form is
  // refused before its body is read.
  BodyForm body = BodyForm::json;
};

struct Service {
  std::string name;  // "fs" for "plugin:fs|..."
  std::map<std::string, ServiceCommand, std::less<>> commands;
};

// The one way work crosses threads: run on the GTK main thread, or on one of
// the worker threads.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void on_main(std::function<void()> fn) = 0;
  virtual void on_worker(std::function<void()> fn) = 0;
};

// Runs each job on the calling thread: for tests and for code that is
// already on the right thread.
class InlineExecutor : public Executor {
 public:
  void on_main(std::function<void()> fn) override { fn(); }
  void on_worker(std::function<void()> fn) override { fn(); }
};

}  // namespace tarnwell::shell
