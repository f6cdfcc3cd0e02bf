#include "shell/file_jobs.h"

#include <fcntl.h>
#include <unistd.h>

namespace tarnwell::shell {

FileJobs::~FileJobs() {
  for (auto& [ticket, t] : temps_) ::close(t.dir);
}

std::uint64_t FileJobs::begin_temp(int dir, const std::string& name) {
  int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  std::lock_guard lock(mu_);
  std::uint64_t ticket = next_++;
  if (copy >= 0) temps_.emplace(ticket, Temp{copy, name});
  return ticket;
}

void FileJobs::end_temp(std::uint64_t ticket) {
  std::lock_guard lock(mu_);
  auto it = temps_.find(ticket);
  if (it == temps_.end()) return;
  ::close(it->second.dir);
  temps_.erase(it);
}

void FileJobs::remove_leftover_temps() {
  std::lock_guard lock(mu_);
  for (auto& [ticket, t] : temps_) {
    ::unlinkat(t.dir, t.name.c_str(), 0);
    ::close(t.dir);
  }
  temps_.clear();
}

bool FileTurns::take(Key key, std::shared_ptr<TurnWaiter> waiter) {
  std::lock_guard lock(mu_);
  auto [it, fresh] = held_.try_emplace(key);
  if (!fresh) it->second.push_back(std::move(waiter));
  return fresh;
}

void FileTurns::release(Key key) {
  std::shared_ptr<TurnWaiter> next;
  {
    std::lock_guard lock(mu_);
    auto it = held_.find(key);
    if (it == held_.end()) return;
    if (it->second.empty()) {
      held_.erase(it);
      return;
    }
    next = std::move(it->second.front());
    it->second.pop_front();
  }
  next->resume(key);
}

bool FileTurns::move(Key from, Key to, std::shared_ptr<TurnWaiter> holder) {
  std::lock_guard lock(mu_);
  std::deque<std::shared_ptr<TurnWaiter>> queued;
  if (auto it = held_.find(from); it != held_.end()) {
    queued = std::move(it->second);
    held_.erase(it);
  }
  auto [it, fresh] = held_.try_emplace(to);
  if (!fresh) it->second.push_back(std::move(holder));
  for (auto& w : queued) it->second.push_back(std::move(w));
  return fresh;
}

void FileTurns::charge_queued(Key key, TurnWaiter::Clock::time_point from, TurnWaiter::Clock::time_point to) {
  std::vector<std::shared_ptr<TurnWaiter>> over;
  {
    std::lock_guard lock(mu_);
    auto it = held_.find(key);
    if (it == held_.end()) return;
    auto& queue = it->second;
    for (auto w = queue.begin(); w != queue.end();) {
      if ((*w)->charge(key, from, to)) {
        over.push_back(std::move(*w));
        w = queue.erase(w);
      } else {
        ++w;
      }
    }
  }
  for (auto& w : over) w->refuse();
}

std::vector<std::shared_ptr<TurnWaiter>> FileTurns::take_joining(Key key,
                                                                 const std::function<bool(TurnWaiter&)>& joins) {
  std::vector<std::shared_ptr<TurnWaiter>> taken;
  std::lock_guard lock(mu_);
  auto it = held_.find(key);
  if (it == held_.end()) return taken;
  auto& queue = it->second;
  while (!queue.empty() && joins(*queue.front())) {
    taken.push_back(std::move(queue.front()));
    queue.pop_front();
  }
  return taken;
}

}  // namespace tarnwell::shell
