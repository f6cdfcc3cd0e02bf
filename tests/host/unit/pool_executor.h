#pragma once

// The application's executor on a real worker pool, with the main thread's
// jobs run at once on whichever thread hands them over: for tests of calls
// that run on workers and may wait as jobs for later.
#include <functional>
#include <optional>
#include <string>

#include "shell/service.h"
#include "shell/worker_pool.h"

namespace tarnwell::testing {

class PoolExecutor : public shell::Executor {
 public:
  explicit PoolExecutor(shell::WorkerPool& pool) : pool_(pool) {}
  void on_main(std::function<void()> fn) override { fn(); }
  std::optional<std::string> on_worker(std::function<void()> fn) override {
    std::string why;
    if (pool_.post(std::move(fn), &why)) return std::nullopt;
    return why;
  }
  void on_worker_at(Clock::time_point when, std::function<void()> fn) override { pool_.post_at(when, std::move(fn)); }

 private:
  shell::WorkerPool& pool_;
};

}  // namespace tarnwell::testing
