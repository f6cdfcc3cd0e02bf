/*
 * Each recorded name owns a duplicated folder descriptor, closed exactly once, by whichever of
 * end_temp, the sweep or the destructor gets to it.
 */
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
  // After a failed duplication the ticket matches no entry, and end_temp ignores it.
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
  // Without this, a late end_temp would close a descriptor number already reused.
  temps_.clear();
}

}  // namespace tarnwell::shell
