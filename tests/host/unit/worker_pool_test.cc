// The file workers' shutdown: queued work is dropped, running work finishes
// or is cancelled, and the pool says whether every worker came back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>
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

// A job for later waits in the pool, not on a worker: the one worker takes
// the jobs posted meanwhile, and the job for later runs once its time has
// come.
TEST(WorkerPool, AJobForLaterHoldsNoWorker) {
  WorkerPool pool(1);
  std::mutex mu;
  std::vector<std::string> order;
  std::condition_variable done;
  auto record = [&](std::string what) {
    std::lock_guard lock(mu);
    order.push_back(std::move(what));
    done.notify_all();
  };
  const auto due = Clock::now() + 300ms;
  Clock::time_point later_ran;
  pool.post_at(due, [&] {
    later_ran = Clock::now();
    record("later");
  });
  // Due long after the test: were a job for later kept on the one worker,
  // nothing posted after it would ever run.
  pool.post_at(Clock::now() + 1h, [&] { record("an hour later"); });
  for (int i = 0; i < 3; ++i) pool.post([&, i] { record("now " + std::to_string(i)); });
  std::unique_lock lock(mu);
  ASSERT_TRUE(done.wait_for(lock, 30s, [&] { return order.size() == 4; })) << order.size() << " jobs ran";
  // However late this thread posted them, the jobs posted now run in their
  // order, and the job for later not before its time.
  std::vector<std::string> now(order);
  now.erase(std::remove(now.begin(), now.end(), "later"), now.end());
  EXPECT_EQ(now, (std::vector<std::string>{"now 0", "now 1", "now 2"}));
  EXPECT_GE(later_ran, due);
  EXPECT_EQ(pool.threads(), 1u);
  lock.unlock();
  EXPECT_TRUE(pool.stop(Clock::now() + 5s, Clock::now() + 6s, [] {}));
}

// A job for later that comes due while every worker started so far is busy
// gets a worker of its own, if the pool may start one: a write's next try of
// a lock must not wait for a long read to end.
TEST(WorkerPool, AJobForLaterGetsAWorkerWhenEveryStartedOneIsBusy) {
  WorkerPool pool(2);
  Gate busy;
  pool.post([&] { busy.wait_open(); });
  busy.wait_started(1);
  std::mutex mu;
  std::condition_variable done;
  bool ran = false;
  pool.post_at(Clock::now() + 50ms, [&] {
    std::lock_guard lock(mu);
    ran = true;
    done.notify_all();
  });
  bool ran_while_busy;
  {
    std::unique_lock lock(mu);
    ran_while_busy = done.wait_for(lock, 20s, [&] { return ran; });
  }
  busy.release();
  EXPECT_TRUE(ran_while_busy) << "the job for later waited for the busy worker";
  EXPECT_EQ(pool.threads(), 2u);
  EXPECT_TRUE(pool.stop(Clock::now() + 5s, Clock::now() + 6s, [] {}));
}

// A job for later that has come due while the workers were busy goes
// before the jobs queued meanwhile: a write's next try of a lock is counted
// by the clock, and must not wait behind every write that came since.
TEST(WorkerPool, AJobForLaterThatIsDueGoesBeforeTheJobsQueuedMeanwhile) {
  WorkerPool pool(1);
  Gate busy;
  std::mutex mu;
  std::vector<std::string> order;
  std::condition_variable done;
  auto record = [&](std::string what) {
    std::lock_guard lock(mu);
    order.push_back(std::move(what));
    done.notify_all();
  };
  pool.post([&] {
    busy.wait_open();
    record("busy");
  });
  busy.wait_started(1);
  pool.post_at(Clock::now(), [&] { record("due"); });
  for (int i = 0; i < 3; ++i) pool.post([&, i] { record("queued " + std::to_string(i)); });
  busy.release();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(done.wait_for(lock, 20s, [&] { return order.size() == 5; }));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"busy", "due", "queued 0", "queued 1", "queued 2"}));
  EXPECT_TRUE(pool.stop(Clock::now() + 5s, Clock::now() + 6s, [] {}));
}

// Threads start only when work finds none free, up to the pool's number.
TEST(WorkerPool, StartsThreadsOnlyAsTheWorkNeedsThem) {
  WorkerPool pool(4);
  EXPECT_EQ(pool.threads(), 0u);
  Gate gate;
  for (int i = 0; i < 6; ++i) pool.post([&] { gate.wait_open(); });
  gate.wait_started(4);
  EXPECT_EQ(pool.threads(), 4u);
  gate.release();
  EXPECT_TRUE(pool.stop(Clock::now() + 5s, Clock::now() + 6s, [] {}));
}

// A system out of threads (std::thread throws at the process's limit): the
// job that needed one is refused with the system's reason and the program
// goes on; with one thread running, jobs queue for it instead.
TEST(WorkerPool, AThreadThatCannotBeStartedRefusesTheJobAndNothingElse) {
  std::atomic<int> allowed{0};
  auto starter = [&](std::function<void()> body) {
    if (allowed-- <= 0) throw std::system_error(EAGAIN, std::generic_category(), "thread");
    return std::thread(std::move(body));
  };
  {
    WorkerPool pool(4, starter);
    std::string why;
    bool ran = false;
    EXPECT_FALSE(pool.post([&] { ran = true; }, &why));
    EXPECT_NE(why.find("thread"), std::string::npos) << why;
    EXPECT_EQ(pool.threads(), 0u);
    EXPECT_TRUE(pool.stop(Clock::now() + 5s, Clock::now() + 6s, [] {}));
    EXPECT_FALSE(ran);
  }
  {
    allowed = 1;
    WorkerPool pool(4, starter);
    Gate gate;
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.post([&] {
      gate.wait_open();
      ++ran;
    }));
    gate.wait_started(1);
    std::string why;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.post([&] { ++ran; }, &why)) << why;
    EXPECT_EQ(pool.threads(), 1u);
    gate.release();
    while (ran < 4) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(pool.stop(Clock::now() + 5s, Clock::now() + 6s, [] {}));
  }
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
