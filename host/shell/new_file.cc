#include "shell/new_file.h"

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
constexpr int kNameTries = 8;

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

// Links the open file itself, not whatever a name holds now, to `name`.
// Through /proc any process may; without it only a privileged one.
int link_open_file(int fd, int dir, const std::string& name) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  int err = errno;
  if (err == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
    if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    err = errno;
  }
  return err;
}

void drop_mark(int fd) { ::fremovexattr(fd, kTempMark); }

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

// The host holds a lock on every file of its own under a temporary name,
// from before the mark goes on until the file has its name, in this process
// or another; a marked file that nobody holds was left by a host that was
// killed. A file with a second name is someone's file too, whatever the
// first says.
void remove_abandoned_temps(int dir) {
  std::vector<std::string> found;
  for (auto& name : entry_names(dir))
    if (is_temp_name(name)) found.push_back(std::move(name));
  for (const auto& name : found) {
    Fd fd = open_entry(dir, name);
    struct stat held;
    if (!fd.valid() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 1) continue;
    if (!carries_temp_mark(fd.get())) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The mark can go in the moment before the lock (the file took its own
    // name meanwhile), and the name can have been given again since: only
    // the very file looked at, still marked, goes.
    if (!carries_temp_mark(fd.get()) || !names_file(dir, name, fd.get())) continue;
    ::unlinkat(dir, name.c_str(), 0);
  }
}

Result<NewFile, int> NewFile::make(int dir, mode_t mode, FileJobs* jobs) {
  Fd folder(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!folder.valid()) return errno;
  Fd fd(::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (fd.valid()) return NewFile(std::move(folder), std::move(fd), jobs);
  // EOPNOTSUPP from the file system; EISDIR or EINVAL from a kernel that does
  // not know the flag.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  return make_named(dir, mode, jobs);
}

Result<NewFile, int> NewFile::make_named(int dir, mode_t mode, FileJobs* jobs) {
  Fd folder(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!folder.valid()) return errno;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string name = temp_name();
    Fd named(::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!named.valid()) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // Locked before it is marked, so that a sweep never finds it marked and
    // unheld. Where the file system has no such locks a sweep cannot take
    // them either, and so removes nothing; where it keeps no extended
    // attributes the file goes unmarked, and a killed host's stays for good.
    ::flock(named.get(), LOCK_EX);
    set_temp_mark(named.get());
    NewFile file(std::move(folder), std::move(named), jobs);
    file.fallback_ = true;
    file.name_temp(std::move(name));
    return file;
  }
  return EEXIST;
}

NewFile::NewFile(NewFile&& o) noexcept
    : dir_(std::move(o.dir_)),
      fd_(std::move(o.fd_)),
      jobs_(o.jobs_),
      fallback_(o.fallback_),
      temp_(std::move(o.temp_)),
      ticket_(std::exchange(o.ticket_, 0)) {
  o.temp_.clear();
}

NewFile::~NewFile() { drop_temp(); }

void NewFile::name_temp(std::string name) {
  temp_ = std::move(name);
  if (jobs_) ticket_ = jobs_->begin_temp(dir_.get(), temp_);
}

// Removes the temporary name, if the file has one and it still holds the
// file; whatever another program put there instead stays.
void NewFile::drop_temp() {
  if (!temp_.empty() && fd_.valid() && names_file(dir_.get(), temp_, fd_.get())) ::unlinkat(dir_.get(), temp_.c_str(), 0);
  temp_.clear();
  if (jobs_ && ticket_) jobs_->end_temp(ticket_);
  ticket_ = 0;
}

std::string NewFile::path() const { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_.get()); }

int NewFile::sync() { return ::fsync(fd_.get()) == 0 ? 0 : errno; }

// Once the file has its own name it is no longer the host's to guard: the
// mark and the lock that kept sweeps off it go, so that the next write of
// the file (in this process or another) finds its lock free.
void NewFile::named() {
  drop_mark(fd_.get());
  ::flock(fd_.get(), LOCK_UN);
}

int NewFile::link_as(const std::string& name) {
  if (int err = link_open_file(fd_.get(), dir_.get(), name)) return err;
  drop_temp();
  named();
  return 0;
}

int NewFile::replace(const std::string& name, mode_t mode) {
  if (temp_.empty()) {
    // Held and marked before it has a name, so that a sweep in another
    // window leaves it alone and one after a kill knows it for the host's.
    ::flock(fd_.get(), LOCK_EX | LOCK_NB);
    set_temp_mark(fd_.get());
  }
  // Marked before it takes the mode: a file the user may not write takes
  // no mark.
  if (::fchmod(fd_.get(), mode) != 0) return errno;
  if (int err = sync()) return err;
  if (temp_.empty()) {
    int err = EEXIST;
    for (int attempt = 0; attempt < kNameTries && err == EEXIST; ++attempt) {
      std::string temp = temp_name();
      err = link_open_file(fd_.get(), dir_.get(), temp);
      if (err == 0) name_temp(std::move(temp));
    }
    if (err) return err;
  }
  if (!names_file(dir_.get(), temp_, fd_.get())) return ESTALE;
  if (::renameat(dir_.get(), temp_.c_str(), dir_.get(), name.c_str()) != 0) return errno;
  // The rename took the temporary name away with it.
  temp_.clear();
  drop_temp();
  named();
  return 0;
}

}  // namespace tarnwell::shell
