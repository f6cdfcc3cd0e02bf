#pragma once

// What the file operations on the workers share with the shutdown: a flag
// that tells a running operation to stop at its next chunk, and the
// temporary files of the writes in progress, so that the host can remove
// them itself if a write never gets to.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "shell/fd.h"

namespace tarnwell::shell {

class FileJobs {
 public:
  FileJobs() = default;
  ~FileJobs();
  FileJobs(const FileJobs&) = delete;
  FileJobs& operator=(const FileJobs&) = delete;

  bool cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
  void cancel() noexcept { cancelled_.store(true, std::memory_order_release); }

  // Records the temporary file `name` in the folder `dir` (the descriptor is
  // duplicated) until end_temp; returns its ticket.
  std::uint64_t begin_temp(int dir, const std::string& name);
  void end_temp(std::uint64_t ticket);

  // Removes every temporary file still recorded. For the shutdown, after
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

// Writes to one target take turns. A write or an append builds the new
// content beside the target and renames it over it, so two at once would
// each start from the same old content and the later rename would drop what
// the other added. Different targets never wait for each other.
//
// Two layers: TargetLocks keeps this process's writes to one spelling of a
// path apart without a system call, even where the file system has no locks;
// FileTurn keeps apart writes to one file however it is reached (a second
// path through a bind mount) and from whichever process (a second window of
// the application).
class TargetLocks {
 public:
  class Held {
   public:
    Held(TargetLocks& owner, std::string key) : owner_(&owner), key_(std::move(key)) {}
    ~Held() { owner_->release(key_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    TargetLocks* owner_;
    std::string key_;
  };

  // Waits while another write holds `canonical`, then holds it until the
  // returned value goes.
  [[nodiscard]] Held hold(const std::string& canonical);

 private:
  void release(const std::string& key);

  std::mutex mu_;
  std::condition_variable freed_;
  std::set<std::string, std::less<>> held_;
};

// A write's turn on its target, held by a lock of the system's on the file
// itself; for a target that does not exist yet, on the folder, so that two
// writes creating one name take turns too. Waits for a turn held elsewhere.
// A target that is not a regular file, or a file system without such locks,
// gives a turn that holds nothing: the write's own checks then decide.
class FileTurn {
 public:
  // `dir` is the folder that holds `name` (any descriptor of it).
  static FileTurn take(int dir, const std::string& name);

 private:
  explicit FileTurn(Fd held) : held_(std::move(held)) {}
  Fd held_;
};

}  // namespace tarnwell::shell
