#include "shell/temp_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "shell/file_jobs.h"
#include "shell/safe_open.h"

namespace tarnwell::shell {
namespace {

constexpr std::string_view kTempTag = ".tarnwell-";
constexpr std::size_t kTempDigits = 16;
constexpr std::string_view kMarkValue = "1";

std::string temp_name() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char digits[kTempDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(rng()));
  return std::string(kTempTag) + digits;
}

// Opens `name` in `dir` without following a link or blocking on a FIFO.
Fd open_entry(int dir, const std::string& name) {
  return Fd(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
}

}  // namespace

bool carries_temp_mark(int fd) {
  char value[8];
  ssize_t n = ::fgetxattr(fd, kTempMark, value, sizeof value);
  return n == static_cast<ssize_t>(kMarkValue.size()) && std::string_view(value, kMarkValue.size()) == kMarkValue;
}

int set_temp_mark(int fd) {
  return ::fsetxattr(fd, kTempMark, kMarkValue.data(), kMarkValue.size(), XATTR_CREATE) == 0 ? 0 : errno;
}

bool is_temp_name(std::string_view name) {
  if (name.size() != kTempTag.size() + kTempDigits || !name.starts_with(kTempTag)) return false;
  for (char c : name.substr(kTempTag.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_host_temp(int dir, const std::string& name) {
  if (!is_temp_name(name)) return false;
  Fd fd = open_entry(dir, name);
  struct stat st;
  return fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
         carries_temp_mark(fd.get());
}

// A write holds a lock on its temporary file from before the mark goes on
// until the file is renamed or removed, in this process or another; a marked
// file that nobody holds was left by a write that never finished. A file
// with a second name is someone's file too, whatever the first says.
void remove_abandoned_temps(int dir) {
  std::vector<std::string> found;
  for (auto& name : entry_names(dir))
    if (is_temp_name(name)) found.push_back(std::move(name));
  for (const auto& name : found) {
    Fd fd = open_entry(dir, name);
    struct stat held, named;
    if (!fd.valid() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 1) continue;
    if (!carries_temp_mark(fd.get())) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The mark can go in the moment before the lock (the write finished and
    // renamed the file over its target), and the name can have been taken
    // again since: only the very file looked at, still marked, goes.
    if (!carries_temp_mark(fd.get())) continue;
    if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(held, named)) continue;
    ::unlinkat(dir, name.c_str(), 0);
  }
}

TempFile::~TempFile() {
  if (!created_) return;
  if (!renamed_) ::unlinkat(dir_, name_.c_str(), 0);
  if (jobs_) jobs_->end_temp(ticket_);
}

int TempFile::create(mode_t mode) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string name = temp_name();
    Fd fd(::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // Where the file system has no such locks a sweep cannot take them
    // either, and so never removes anything.
    ::flock(fd.get(), LOCK_EX);
    // Where it keeps no extended attributes the file goes unmarked: a write
    // killed half-way then leaves it for good, which is better than a sweep
    // that could take a user's file for it.
    set_temp_mark(fd.get());
    name_ = std::move(name);
    // The lock lives on a second descriptor until the rename is done, so
    // that closing the first can report a late write error.
    lock_ = Fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    fd_ = std::move(fd);
    created_ = true;
    if (jobs_) ticket_ = jobs_->begin_temp(dir_, name_);
    return 0;
  }
  return EEXIST;
}

int TempFile::finish() {
  if (::fremovexattr(fd_.get(), kTempMark) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
  if (::fsync(fd_.get()) != 0) return errno;
  return fd_.close() != 0 ? errno : 0;
}

}  // namespace tarnwell::shell
