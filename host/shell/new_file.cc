#include "shell/new_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>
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

// A lock try that never waits. Where another program holds a lock on the
// file (it can open it through /proc like any of the user's files), its
// lock keeps sweeps off as well as the host's would: the host goes on
// without one of its own.
void hold(int fd) { ::flock(fd, LOCK_EX | LOCK_NB); }

// The folder, opened so that it can be synced: a descriptor of it by path
// only cannot be. One that this user may not list is held as it was given.
Fd open_folder(int dir) {
  Fd folder(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) folder = Fd(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  return folder;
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
  Fd folder = open_folder(dir);
  if (!folder.valid()) return errno;
  Fd fd(::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (fd.valid()) return NewFile(std::move(folder), std::move(fd), jobs);
  // EOPNOTSUPP from the file system; EISDIR or EINVAL from a kernel that does
  // not know the flag.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  return make_named(dir, mode, jobs);
}

Result<NewFile, int> NewFile::make_named(int dir, mode_t mode, FileJobs* jobs) {
  Fd folder = open_folder(dir);
  if (!folder.valid()) return errno;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string name = temp_name();
    Fd named(::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!named.valid()) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // Held before it is marked, so that a sweep never finds it marked and
    // unheld. Where the file system has no such locks a sweep cannot take
    // them either, and so removes nothing; where it keeps no extended
    // attributes the file goes unmarked, and a killed host's stays for good.
    hold(named.get());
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
      named_(o.named_),
      temp_(std::move(o.temp_)),
      ticket_(std::exchange(o.ticket_, 0)) {
  o.temp_.clear();
}

NewFile::~NewFile() { drop_temp(); }

void NewFile::name_temp(std::string name) {
  temp_ = std::move(name);
  if (jobs_) ticket_ = jobs_->begin_temp(dir_.get(), temp_);
}

// The temporary name is no longer the file's (it was renamed away, or
// another program's file took it): nothing is removed.
void NewFile::forget_temp() {
  temp_.clear();
  if (jobs_ && ticket_) jobs_->end_temp(ticket_);
  ticket_ = 0;
}

// Removes the temporary name, if the file has one and it still holds the
// file; whatever another program put there instead stays.
//
// The file is closed first: a FUSE file system keeps a file removed while
// open under a hidden name of its own until it is closed.
void NewFile::drop_temp() {
  if (!temp_.empty() && fd_.valid() && names_file(dir_.get(), temp_, fd_.get())) {
    fd_.close();
    ::unlinkat(dir_.get(), temp_.c_str(), 0);
  }
  forget_temp();
}

std::string NewFile::path() const { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_.get()); }

int NewFile::sync() { return ::fsync(fd_.get()) == 0 ? 0 : errno; }

// A sync the folder's file system does not offer counts as done: there is
// nothing more to wait for. A folder held by path only (this user may not
// list it) cannot be opened to sync at all.
int NewFile::sync_folder() {
  if (::fsync(dir_.get()) == 0) return 0;
  int err = errno;
  if (err == EINVAL || err == EROFS || err == EOPNOTSUPP || err == ENOSYS || err == EBADF) return 0;
  return err;
}

// Once the file has its own name it is no longer the host's to guard: the
// mark and the lock that kept sweeps off it go (as far as the file system
// lets them: a user cannot take the mark off a file the mode keeps him from
// writing), so that the next write of the file, in this process or another,
// finds its lock free. Its descriptor is closed before the folder's sync and
// before the caller hears of it: a FUSE driver may write out what it was
// given only when the file is closed, and a read of the new file through
// the name, the page's own next read included, then finds it whole.
void NewFile::let_go() {
  named_ = true;
  drop_mark(fd_.get());
  ::flock(fd_.get(), LOCK_UN);
  fd_.close();
}

// Makes sure the file is under a temporary name of its own just before it
// is renamed: another program may have renamed its file over that name.
// A file that lost its last name cannot be linked again (only one made
// without a name can be, and only once), and its content is not read back
// to make another: some file systems (FAT through FUSE) give back zeros for
// what was written through a descriptor still open. The write is refused
// instead, and the target stays as it was.
int NewFile::hold_temp_name() {
  if (temp_.empty()) return take_temp_name();
  if (names_file(dir_.get(), temp_, fd_.get())) return 0;
  forget_temp();
  return EBUSY;
}

// Links the file, still without a name, to a new temporary name.
int NewFile::take_temp_name() {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string temp = temp_name();
    int err = link_open_file(fd_.get(), dir_.get(), temp);
    if (err == 0) {
      name_temp(std::move(temp));
      return 0;
    }
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

// Renames the file from its temporary name to `name`, never over anything.
int NewFile::take_name(const std::string& name) {
  if (::renameat2(dir_.get(), temp_.c_str(), dir_.get(), name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
  // The file system takes no such rename (FAT and exFAT through FUSE): the
  // name is looked at and the whole, synced file renamed onto it while the
  // folder's lock is held. Nothing but whole content ever has the name, so a
  // kill at any moment leaves the name free or the file whole, and the lock
  // goes with the process. Another window of this program names its new
  // files under the same lock and replaces only a file that is there, so a
  // name it takes is never taken again over it. The lock is only tried: it
  // is held for a look and a rename, and a caller tries again later.
  if (::flock(dir_.get(), LOCK_EX | LOCK_NB) != 0) {
    err = errno;
    // A folder held by path only (this user may not list it) takes no lock.
    if (err != EBADF) return err == EINTR ? EWOULDBLOCK : err;
  }
  struct stat there;
  if (::fstatat(dir_.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    err = EEXIST;
  } else if (errno != ENOENT) {
    err = errno;
  } else {
    err = ::renameat(dir_.get(), temp_.c_str(), dir_.get(), name.c_str()) == 0 ? 0 : errno;
  }
  ::flock(dir_.get(), LOCK_UN);
  return err;
}

int NewFile::link_as(const std::string& name) {
  if (fallback_) {
    if (int err = hold_temp_name()) return err;
    if (int err = take_name(name)) return err;
    forget_temp();  // the rename took the temporary name away with it
  } else if (int err = link_open_file(fd_.get(), dir_.get(), name)) {
    return err;
  }
  let_go();
  return sync_folder();
}

int NewFile::replace(const std::string& name, mode_t mode) {
  if (!fallback_) {
    // Held and marked before it has a name, so that a sweep in another
    // window leaves it alone and one after a kill knows it for the host's;
    // marked before it takes the mode, which may keep even its owner from
    // marking it.
    hold(fd_.get());
    set_temp_mark(fd_.get());
  }
  // A file system that keeps no modes (FAT) takes none.
  if (::fchmod(fd_.get(), mode) != 0 && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM) return errno;
  if (int err = sync()) return err;
  if (int err = hold_temp_name()) return err;
  if (::renameat(dir_.get(), temp_.c_str(), dir_.get(), name.c_str()) != 0) return errno;
  // The rename took the temporary name away with it, and the file is in
  // place: what becomes of the name afterwards is another write's.
  forget_temp();
  let_go();
  return sync_folder();
}

}  // namespace tarnwell::shell
