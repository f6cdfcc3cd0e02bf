#include "shell/file_jobs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwell::shell {
namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Waits for the system's exclusive lock on `fd`; false where it has none.
bool lock(int fd) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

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

TargetLocks::Held TargetLocks::hold(const std::string& canonical) {
  std::unique_lock lock(mu_);
  freed_.wait(lock, [&] { return !held_.contains(canonical); });
  held_.insert(canonical);
  return Held(*this, canonical);
}

void TargetLocks::release(const std::string& key) {
  {
    std::lock_guard lock(mu_);
    held_.erase(key);
  }
  freed_.notify_all();
}

FileTurn FileTurn::take(int dir, const std::string& name) {
  while (true) {
    struct stat held, named;
    if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(named.st_mode)) return FileTurn(Fd());
      Fd file(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
      if (!file.valid()) {
        if (errno == ENOENT) continue;  // removed since the look
        return FileTurn(Fd());
      }
      if (::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode) || !lock(file.get())) return FileTurn(Fd());
      // The write that had the turn before has most likely renamed its new
      // content over the name meanwhile: the turn is on what the name holds
      // now.
      if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, named))
        return FileTurn(std::move(file));
      continue;
    }
    if (errno != ENOENT) return FileTurn(Fd());
    Fd folder(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || !lock(folder.get())) return FileTurn(Fd());
    if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
      return FileTurn(std::move(folder));
    // Made by another write while this one waited for the folder.
  }
}

}  // namespace tarnwell::shell
