#pragma once

// What the file operations on the workers share with the shutdown: a flag
// that tells a running operation to stop at its next chunk, and the
// temporary files of the writes in progress, so that the host can remove
// them itself if a write never gets to.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "config/result.h"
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
// A write's turn is held on the file itself, however it is reached (a
// second path through a bind mount) and from whichever process (a second
// window of the application): by a lock of the system's on it and, within
// this process, by a record of the file (even where the file system has no
// such locks). For a target that does not exist yet it is held on the
// folder, so that two writes creating one name take turns too.
//
// Another write of this process is waited for as long as it takes: it ends.
// Another program that holds the lock may never let it go, so a lock that
// stays on the same file is waited for kTurnWait at most, and the write is
// then refused. Writes of another window of the application each put new
// content in place, which moves the name on to another file: a stream of
// them is waited for to its end. Every wait lets the worker pool start a
// spare (WaitingWorker).
inline constexpr std::chrono::milliseconds kTurnWait{3000};

class FileTurn {
 public:
  enum class Refused { file_in_use, folder_in_use, cancelled };

  // `dir` is the folder that holds `name` (any descriptor of it); waiting
  // ends whenever `jobs` is cancelled. A target that is not a regular file,
  // or a file system without such locks, gives a turn that holds only this
  // process's record, or nothing: the write's own checks then decide.
  static Result<FileTurn, Refused> take(int dir, const std::string& name, const FileJobs* jobs);

  FileTurn(FileTurn&& o) noexcept;
  FileTurn& operator=(FileTurn&&) = delete;
  ~FileTurn();

 private:
  struct Key {
    dev_t dev;
    ino_t ino;
  };
  FileTurn() = default;
  FileTurn(Fd held, Key key) : held_(std::move(held)), key_(key), keyed_(true) {}

  Fd held_;
  Key key_{};
  bool keyed_ = false;
};

}  // namespace tarnwell::shell
