#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwell::shell {

// A few threads for file I/O, so that the main loop never waits on a disk.
//
// A worker that waits on others (a lock another program holds, or another
// write's turn on the same file) says so for as long as it waits
// (WaitingWorker); the pool then starts a spare, so that as many workers as
// it was made with stay ready for every other call. Spares are few and stay
// until the pool stops.
//
// At shutdown the pool stops taking jobs and drops those not yet started
// (their page is gone, nobody waits for their replies); the running ones
// finish or, once cancelled, stop at their next chunk. Only when every
// worker has come back may anything they use be destroyed.
class WorkerPool {
 public:
  using Clock = std::chrono::steady_clock;

  // At most this many spares beside the threads the pool is made with.
  static constexpr unsigned kMaxSpares = 16;

  explicit WorkerPool(unsigned threads);
  // Stops the pool if stop() did not, waiting for the running jobs however
  // long they take.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Ignored once the pool is stopping.
  void post(std::function<void()> job);

  // Takes no further job and drops the queued ones (on the calling thread).
  // Waits until `finish_by` for the running jobs, then calls `cancel` and
  // waits until `give_up_by`. True when every worker has come back and been
  // joined; false when one is still busy (stuck in the system), and then the
  // pool must never be destroyed.
  bool stop(Clock::time_point finish_by, Clock::time_point give_up_by, const std::function<void()>& cancel);

 private:
  friend class WaitingWorker;
  void run();
  void start_thread();  // with mu_ held
  void begin_wait();
  void end_wait();
  bool wait_for_workers(std::unique_lock<std::mutex>& lock, Clock::time_point until);

  std::mutex mu_;
  std::condition_variable cv_;       // jobs queued or stopping
  std::condition_variable ended_cv_;  // a worker came back
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  bool joined_ = false;
  const unsigned ready_;       // workers to keep ready for calls
  unsigned running_threads_ = 0;
  unsigned waiting_ = 0;       // workers inside a WaitingWorker
  std::vector<std::thread> threads_;  // grows under mu_
};

// Marks the calling worker, while this lives, as waiting on others. No
// effect on a thread that is not one of a pool's workers.
class WaitingWorker {
 public:
  WaitingWorker();
  ~WaitingWorker();
  WaitingWorker(const WaitingWorker&) = delete;
  WaitingWorker& operator=(const WaitingWorker&) = delete;

 private:
  WorkerPool* pool_;
};

}  // namespace tarnwell::shell
