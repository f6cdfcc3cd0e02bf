#pragma once

// What the file operations on the workers share: a flag that tells a
// running operation to stop at its next chunk, the temporary names of the
// writes in progress (so that the host can remove them itself if a write
// never gets to), and the turns writes take on one file.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarnwell::shell {

class FileJobs {
 public:
  FileJobs() = default;
  ~FileJobs();
  FileJobs(const FileJobs&) = delete;
  FileJobs& operator=(const FileJobs&) = delete;

  bool cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
  void cancel() noexcept { cancelled_.store(true, std::memory_order_release); }

  // Records the temporary name `name` in the folder `dir` (the descriptor is
  // duplicated) until end_temp; returns its ticket.
  std::uint64_t begin_temp(int dir, const std::string& name);
  void end_temp(std::uint64_t ticket);

  // Removes every temporary name still recorded. For the shutdown, after
  // cancel(), when a worker did not come back in time.
  void remove_leftover_temps();

 private:
  struct Temp {
    int dir;
    std::string name;
  };
  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Temp> temps_;
};

// How long a write waits for a lock that another program holds: kTurnWait
// while the lock stays on one file, kTurnWaitInAll whatever that program
// does with locks or names; both counted from the write's own call, and
// only while it waits on another program. The wait in all leaves room for
// the last look and the reply, so the page has its answer within ten
// seconds of its call.
inline constexpr std::chrono::milliseconds kTurnWait{3000};
inline constexpr std::chrono::milliseconds kTurnWaitInAll{9500};

// A file as the turns know it: its device and inode.
using TurnKey = std::pair<dev_t, ino_t>;

// A write queued for its turn on a file.
class TurnWaiter {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~TurnWaiter() = default;
  // The turn on `key` is this write's now (the file it was queued for, or
  // the one its name has held since).
  virtual void resume(TurnKey key) = 0;
  // The write ahead of this one waited on another program's lock on `key`
  // from `from` to `to`; true when that ends this write's wait too.
  virtual bool charge(TurnKey key, Clock::time_point from, Clock::time_point to) = 0;
  // Its wait is over: the write is refused.
  virtual void refuse() = 0;
};

// The turns of this process's writes: one write at a time per file (device
// and inode), however the file was reached. A write that finds the turn
// taken is queued behind it as data, holding no thread, and the turn is
// handed to the first one queued when it ends; a finished write wakes that
// one write and no other. Writes of different files never meet here.
//
// Other processes (another window of the application, another program) are
// kept apart by the system's lock on the file, which the write holding the
// turn takes; while it waits for that lock, the writes queued behind it
// wait with it and are charged the same time. Once it has that lock, the
// appends queued right behind it can go in with it (take_joining): each
// turn another program gets between two of this process's then comes
// after a handful of writes, not after every one.
class FileTurns {
 public:
  using Key = TurnKey;

  // True when the turn on `key` is `waiter`'s now; otherwise it is queued
  // and resume()d once the turn is handed to it.
  bool take(Key key, std::shared_ptr<TurnWaiter> waiter);
  // Ends the current turn on `key`, handing it to the first write queued.
  void release(Key key);
  // The turn on `from`, which `holder` has, goes over to `to` (the file the
  // name holds now), and the writes queued on `from` with it: true when it
  // is `holder`'s there; otherwise they are all queued behind the write
  // that has the turn on `to`.
  bool move(Key from, Key to, std::shared_ptr<TurnWaiter> holder);
  // Charges every write queued on `key` with the wait from `from` to `to`;
  // those whose wait is over leave the queue and are refused.
  void charge_queued(Key key, TurnWaiter::Clock::time_point from, TurnWaiter::Clock::time_point to);
  // Takes from the front of the queue on `key` the writes that `joins`
  // accepts, up to the first it does not: they go in with the current turn.
  std::vector<std::shared_ptr<TurnWaiter>> take_joining(Key key, const std::function<bool(TurnWaiter&)>& joins);

 private:
  std::mutex mu_;
  std::map<Key, std::deque<std::shared_ptr<TurnWaiter>>> held_;
};

}  // namespace tarnwell::shell
