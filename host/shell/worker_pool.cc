#include "shell/worker_pool.h"

#include <pthread.h>

#include <system_error>

namespace tarnwell::shell {
WorkerPool::WorkerPool(unsigned threads, ThreadStarter starter)
    : max_threads_(threads),
      starter_(starter ? std::move(starter)
                       : ThreadStarter([](std::function<void()> body) { return std::thread(std::move(body)); })) {}

unsigned WorkerPool::threads() const {
  std::lock_guard lock(mu_);
  return static_cast<unsigned>(threads_.size());
}

bool WorkerPool::start_thread(std::string* why) {
  try {
    threads_.push_back(starter_([this] {
      pthread_setname_np(pthread_self(), "tarnwell-io");
      run();
    }));
  } catch (const std::system_error& e) {
    // At the process's thread limit: the call that needed the thread is
    // refused, the program goes on.
    if (why) *why = e.what();
    return false;
  }
  ++running_threads_;
  return true;
}

bool WorkerPool::ensure_thread(std::string* why) {
  // A free worker takes the job; one that is busy takes it after its own.
  if (idle_ >= jobs_.size() || threads_.size() >= max_threads_) return running_threads_ > 0;
  return start_thread(why) || running_threads_ > 0;
}

WorkerPool::~WorkerPool() {
  if (!joined_) stop(Clock::time_point::max(), Clock::time_point::max(), [] {});
}

bool WorkerPool::post(std::function<void()> job, std::string* why) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return true;
    jobs_.push_back(std::move(job));
    if (!ensure_thread(why)) {
      jobs_.pop_back();
      return false;
    }
  }
  cv_.notify_one();
  return true;
}

void WorkerPool::post_at(Clock::time_point when, std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    later_.emplace(when, std::move(job));
    // The idle workers wait for the first job for later; with none idle,
    // every worker may be busy when it comes due.
    if (idle_ == 0 && threads_.size() < max_threads_) start_thread(nullptr);
  }
  // Every idle worker sleeps until the first job for later is due; this one
  // may be due sooner.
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
  std::multimap<Clock::time_point, std::function<void()>> dropped_later;
  std::unique_lock lock(mu_);
  stopping_ = true;
  dropped.swap(jobs_);
  dropped_later.swap(later_);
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
  dropped_later.clear();
  if (!back) return false;
  // No thread is started once the pool is stopping.
  for (auto& t : threads_) t.join();
  joined_ = true;
  return true;
}

void WorkerPool::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    std::function<void()> job;
    if (!later_.empty() && later_.begin()->first <= Clock::now()) {
      // A job for later has waited its time already: it goes before the
      // jobs queued meanwhile (a write's next try of a lock, whose wait is
      // counted by the clock, would otherwise wait behind all of them).
      job = std::move(later_.begin()->second);
      later_.erase(later_.begin());
    } else if (jobs_.empty()) {
      ++idle_;
      if (later_.empty()) {
        cv_.wait(lock);
      } else {
        // A copy: the wait reads it again after another worker may have
        // taken that job and freed its entry.
        const Clock::time_point due = later_.begin()->first;
        cv_.wait_until(lock, due);
      }
      --idle_;
      continue;
    } else {
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    lock.unlock();
    job();
    // Whatever the job held goes before the next one starts.
    job = nullptr;
    lock.lock();
  }
  --running_threads_;
  ended_cv_.notify_all();
}

}  // namespace tarnwell::shell
