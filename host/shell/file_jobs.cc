#include "shell/file_jobs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <optional>
#include <set>
#include <thread>

#include "shell/safe_open.h"
#include "shell/worker_pool.h"

namespace tarnwell::shell {
namespace {

using Clock = std::chrono::steady_clock;

// How often a lock another program holds is tried again, and how often a
// wait for this process's own turn looks whether the host is closing.
constexpr auto kRetry = std::chrono::milliseconds(20);
constexpr auto kCancelLook = std::chrono::milliseconds(100);

bool cancelled(const FileJobs* jobs) { return jobs && jobs->cancelled(); }

// The files this process's writes hold a turn on. Never destroyed: a worker
// may still be in a write when the process ends.
struct ProcessTurns {
  std::mutex mu;
  std::condition_variable freed;
  std::set<std::pair<dev_t, ino_t>> held;
};
ProcessTurns& process_turns() {
  static auto* turns = new ProcessTurns;
  return *turns;
}

// Waits until no other write of this process holds `st`'s file, then holds
// it; false when the host closes meanwhile.
bool hold_in_process(const struct stat& st, const FileJobs* jobs) {
  ProcessTurns& t = process_turns();
  std::pair key{st.st_dev, st.st_ino};
  std::unique_lock lock(t.mu);
  if (t.held.contains(key)) {
    WaitingWorker waiting;
    while (t.held.contains(key)) {
      if (cancelled(jobs)) return false;
      t.freed.wait_for(lock, kCancelLook);
    }
  }
  t.held.insert(key);
  return true;
}

void release_in_process(dev_t dev, ino_t ino) {
  ProcessTurns& t = process_turns();
  {
    std::lock_guard lock(t.mu);
    t.held.erase({dev, ino});
  }
  t.freed.notify_all();
}

enum class Locked { yes, busy, moved, unsupported, cancelled };

// The system's exclusive lock on `fd`, tried for kTurnWait while `still`
// holds; `moved` as soon as it does not.
template <class Still>
Locked lock_while(int fd, const Still& still, const FileJobs* jobs) {
  const auto until = Clock::now() + kTurnWait;
  std::optional<WaitingWorker> waiting;
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Locked::yes;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Locked::unsupported;
    if (Clock::now() >= until) return Locked::busy;
    if (!waiting) waiting.emplace();
    std::this_thread::sleep_for(kRetry);
    if (cancelled(jobs)) return Locked::cancelled;
    if (!still()) return Locked::moved;
  }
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

FileTurn::FileTurn(FileTurn&& o) noexcept
    : held_(std::move(o.held_)), key_(o.key_), keyed_(std::exchange(o.keyed_, false)) {}

// The system's lock goes first: by the time another write of this process
// takes the turn, it can take that lock too.
FileTurn::~FileTurn() {
  held_.close();
  if (keyed_) release_in_process(key_.dev, key_.ino);
}

Result<FileTurn, FileTurn::Refused> FileTurn::take(int dir, const std::string& name, const FileJobs* jobs) {
  while (true) {
    if (cancelled(jobs)) return Refused::cancelled;
    struct stat named;
    bool exists = ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return FileTurn();
    if (exists && !S_ISREG(named.st_mode)) return FileTurn();
    // The file itself, or the folder that will hold it.
    Fd held(exists ? ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)
                   : ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held.valid()) {
      if (exists && errno == ENOENT) continue;  // removed since the look
      return FileTurn();
    }
    struct stat st;
    if (::fstat(held.get(), &st) != 0 || (exists && !S_ISREG(st.st_mode))) return FileTurn();
    // Whether the name still holds the file looked at (or still nothing).
    // A write of another window puts its new content in place and so moves
    // the name on; the turn is then on what the name holds now.
    auto still = [&] {
      bool now = ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
      return exists ? now && same_file(st, named) : !now && errno == ENOENT;
    };
    if (!hold_in_process(st, jobs)) return Refused::cancelled;
    FileTurn turn(std::move(held), Key{st.st_dev, st.st_ino});
    switch (lock_while(turn.held_.get(), still, jobs)) {
      case Locked::busy:
        return exists ? Refused::file_in_use : Refused::folder_in_use;
      case Locked::cancelled:
        return Refused::cancelled;
      case Locked::moved:
        continue;
      case Locked::yes:
      case Locked::unsupported:
        // The write that had the turn before has most likely renamed its
        // new content over the name, or made the file, meanwhile.
        if (still()) return turn;
        continue;
    }
  }
}

}  // namespace tarnwell::shell
