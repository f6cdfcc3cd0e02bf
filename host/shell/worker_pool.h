#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/service.h"

namespace tarnwell::shell {

// A few threads for file I/O, so that the main loop never waits on a disk.
// Every function but the destructor and stop() may be called from any
// thread, a worker's job included; stop() and the destructor come from the
// thread that owns the pool, once.
//
// Threads start when there is work for them, up to the number the pool is
// made with, and then stay until the pool stops. A job can also be posted
// for later (post_at): it waits in the pool as data, not on a thread, so a
// write that waits on another program's lock leaves every worker free for
// the calls that come meanwhile.
//
// At shutdown the pool stops taking jobs and drops those not yet started
// (their page is gone, nobody waits for their replies); the running ones
// finish or, once cancelled, stop at their next chunk. Only when every
// worker has come back may anything they use be destroyed.
class WorkerPool {
 public:
  using Clock = std::chrono::steady_clock;
  // Starts one thread that runs `body`, throwing std::system_error when the
  // system has none to give, as std::thread does at the process's limit.
  // Tests play such a system with their own.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

  explicit WorkerPool(unsigned threads, ThreadStarter starter = {});
  // Stops the pool if stop() did not, waiting for the running jobs however
  // long they take.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`, starting a thread for it when none is free. False, with
  // why in `why` (if given), when no thread runs and none can be started:
  // the job is then not kept. Once the pool is stopping, jobs are dropped.
  bool post(std::function<void()> job, std::string* why = nullptr);
  // Queues `job` to run once `when` has come; a thread is started for it
  // when none is free to wait for that time.
  void post_at(Clock::time_point when, std::function<void()> job);

  // Takes no further job and drops the queued ones (on the calling thread).
  // Waits until `finish_by` for the running jobs, then calls `cancel` and
  // waits until `give_up_by`. True when every worker has come back and been
  // joined; false when one is still busy (stuck in the system), and then the
  // pool must never be destroyed.
  bool stop(Clock::time_point finish_by, Clock::time_point give_up_by, const std::function<void()>& cancel);

  // Threads started so far.
  unsigned threads() const;

 private:
  void run();
  // With mu_ held: a thread for the queued work, if one is needed and may
  // be started. False only when none runs and none could be started.
  bool ensure_thread(std::string* why);
  bool start_thread(std::string* why);
  bool wait_for_workers(std::unique_lock<std::mutex>& lock, Clock::time_point until);

  mutable std::mutex mu_;
  std::condition_variable cv_;        // jobs queued or stopping
  std::condition_variable ended_cv_;  // a worker came back
  std::deque<std::function<void()>> jobs_;
  std::multimap<Clock::time_point, std::function<void()>> later_;
  bool stopping_ = false;
  bool joined_ = false;
  const unsigned max_threads_;
  ThreadStarter starter_;
  unsigned running_threads_ = 0;
  unsigned idle_ = 0;  // workers waiting for a job
  std::vector<std::thread> threads_;  // grows under mu_
};

// The workers of a pool as an executor, for code that runs on workers only
// and waits on nobody on the main thread: a main-thread job runs at once on
// the thread that hands it over.
class PoolExecutor : public Executor {
 public:
  explicit PoolExecutor(WorkerPool& pool) : pool_(pool) {}
  void on_main(std::function<void()> fn) override { fn(); }
  std::optional<std::string> on_worker(std::function<void()> fn) override {
    std::string why;
    if (pool_.post(std::move(fn), &why)) return std::nullopt;
    return why;
  }
  void on_worker_at(Clock::time_point when, std::function<void()> fn) override { pool_.post_at(when, std::move(fn)); }

 private:
  WorkerPool& pool_;
};

}  // namespace tarnwell::shell
