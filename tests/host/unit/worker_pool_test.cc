// The file workers' shutdown: queued work is dropped, running work finishes
// or is cancelled, and the pool says whether every worker came back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/worker_pool.h"

namespace tarnwell::shell {
namespace {

using namespace std::chrono_literals;
using Clock = WorkerPool::Clock;

// A job that runs until it is released, and says when it has started.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int started = 0;
  void wait_open() {
    std::unique_lock lock(mu);
    ++started;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
  }
  void wait_started(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started >= n; });
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(WorkerPool, StopDropsQueuedJobsAndLetsRunningOnesFinish) {
  WorkerPool pool(2);
  Gate gate;
  std::atomic<int> ran{0};
  for (int i = 0; i < 2; ++i)
    pool.post([&] {
      gate.wait_open();
      ++ran;
    });
  gate.wait_started(2);
  for (int i = 0; i < 10; ++i) pool.post([&] { ran += 100; });
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    gate.release();
  });
  bool cancelled = false;
  EXPECT_TRUE(pool.stop(Clock::now() + 5s, Clock::now() + 6s, [&] { cancelled = true; }));
  releaser.join();
  EXPECT_EQ(ran, 2) << "a queued job ran after the stop";
  EXPECT_FALSE(cancelled) << "jobs that finish in time are not cancelled";
  pool.post([&] { ran += 1000; });  // taken no more
  EXPECT_EQ(ran, 2);
}

TEST(WorkerPool, ARunningJobIsCancelledWhenItTakesTooLong) {
  WorkerPool pool(1);
  std::atomic<bool> cancel{false};
  std::atomic<bool> started{false};
  pool.post([&] {
    started = true;
    while (!cancel) std::this_thread::sleep_for(1ms);
  });
  while (!started) std::this_thread::sleep_for(1ms);
  auto t0 = Clock::now();
  EXPECT_TRUE(pool.stop(t0 + 100ms, t0 + 5s, [&] { cancel = true; }));
  EXPECT_GE(Clock::now() - t0, 100ms);
  EXPECT_LT(Clock::now() - t0, 4s);
}

// Workers that wait on others (another program's lock) leave the pool as
// many workers for other jobs as it was made with.
TEST(WorkerPool, WorkersWaitingOnOthersLeaveRoomForEveryOtherJob) {
  WorkerPool pool(2);
  Gate waiting;
  for (int i = 0; i < 2; ++i)
    pool.post([&] {
      WaitingWorker marked;
      waiting.wait_open();
    });
  waiting.wait_started(2);
  Gate others;
  for (int i = 0; i < 2; ++i) pool.post([&] { others.wait_open(); });
  // Both run beside the two that wait; with no spare they would never start
  // while those wait.
  std::thread guard([&] {
    std::unique_lock lock(others.mu);
    if (!others.cv.wait_for(lock, 20s, [&] { return others.started >= 2; })) ADD_FAILURE() << "no room was left";
  });
  guard.join();
  others.release();
  waiting.release();
  EXPECT_TRUE(pool.stop(Clock::now() + 5s, Clock::now() + 6s, [] {}));
}

TEST(WorkerPool, AStuckWorkerIsReportedAndWaitedForOnlyAtDestruction) {
  Gate gate;
  {
    WorkerPool pool(1);
    pool.post([&] { gate.wait_open(); });
    gate.wait_started(1);
    auto t0 = Clock::now();
    bool cancelled = false;
    EXPECT_FALSE(pool.stop(t0 + 20ms, t0 + 60ms, [&] { cancelled = true; }));
    EXPECT_TRUE(cancelled);
    gate.release();
  }  // the destructor waits for the worker it could not join before
  SUCCEED();
}

}  // namespace
}  // namespace tarnwell::shell
