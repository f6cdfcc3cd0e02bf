#pragma once

// What the file operations on the workers share: a flag that tells a
// running operation to stop at its next chunk, and the temporary names of
// the writes in progress (so that the host can remove them itself if a
// write never gets to). Every function may be called from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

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
// does with locks or names; both counted from the write's own call. The
// wait in all leaves room for the last look and the reply, so the page has
// its answer within ten seconds of its call.
inline constexpr std::chrono::milliseconds kTurnWait{3000};
inline constexpr std::chrono::milliseconds kTurnWaitInAll{9500};

}  // namespace tarnwell::shell
