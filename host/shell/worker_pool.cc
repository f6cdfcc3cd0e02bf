#include "shell/worker_pool.h"

#include <pthread.h>

namespace tarnwell::shell {
namespace {

// The pool the calling thread works for; null on any other thread.
thread_local WorkerPool* current_pool = nullptr;

}  // namespace

WorkerPool::WorkerPool(unsigned threads) : ready_(threads) {
  std::lock_guard lock(mu_);
  for (unsigned i = 0; i < threads; ++i) start_thread();
}

void WorkerPool::start_thread() {
  ++running_threads_;
  threads_.emplace_back([this] {
    pthread_setname_np(pthread_self(), "tarnwell-io");
    current_pool = this;
    run();
  });
}

void WorkerPool::begin_wait() {
  std::lock_guard lock(mu_);
  ++waiting_;
  if (!stopping_ && threads_.size() - waiting_ < ready_ && threads_.size() < ready_ + kMaxSpares) start_thread();
}

void WorkerPool::end_wait() {
  std::lock_guard lock(mu_);
  --waiting_;
}

WaitingWorker::WaitingWorker() : pool_(current_pool) {
  if (pool_) pool_->begin_wait();
}

WaitingWorker::~WaitingWorker() {
  if (pool_) pool_->end_wait();
}

WorkerPool::~WorkerPool() {
  if (!joined_) stop(Clock::time_point::max(), Clock::time_point::max(), [] {});
}

void WorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

bool WorkerPool::wait_for_workers(std::unique_lock<std::mutex>& lock, Clock::time_point until) {
  auto all_back = [this] { return running_threads_ == 0; };
  if (until == Clock::time_point::max()) {
    ended_cv_.wait(lock, all_back);
    return true;
  }
  return ended_cv_.wait_until(lock, until, all_back);
}

bool WorkerPool::stop(Clock::time_point finish_by, Clock::time_point give_up_by, const std::function<void()>& cancel) {
  std::deque<std::function<void()>> dropped;
  std::unique_lock lock(mu_);
  stopping_ = true;
  dropped.swap(jobs_);
  cv_.notify_all();
  bool back = wait_for_workers(lock, finish_by);
  if (!back) {
    lock.unlock();
    cancel();
    lock.lock();
    back = wait_for_workers(lock, give_up_by);
  }
  lock.unlock();
  // The dropped jobs hold the page's pending replies; they go here, on the
  // thread that owns them, and are never run.
  dropped.clear();
  if (!back) return false;
  // No thread is started once the pool is stopping.
  for (auto& t : threads_) t.join();
  joined_ = true;
  return true;
}

void WorkerPool::run() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_ || jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
  std::lock_guard lock(mu_);
  --running_threads_;
  ended_cv_.notify_all();
}

}  // namespace tarnwell::shell
