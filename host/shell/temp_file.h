#pragma once

// The host's temporary files: the new content of a write, built beside its
// target and renamed over it. A host killed half-way leaves one behind, and a
// later write in the folder removes it; but a name proves nothing (a user or
// the page may have a file called just so), so the host marks each temporary
// file it makes and removes only what carries its mark, is held by nobody
// and has no other name.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/fd.h"

namespace tarnwell::shell {

class FileJobs;

// The extended attribute that marks a temporary file as the host's while it
// is one. It goes before the file takes its target's name, so no file that
// the page or the user ends up with carries it.
inline constexpr const char* kTempMark = "user.tarnwell.temporary";

// Whether the open file or folder `fd` carries the host's mark; and puts the
// mark on it (0 or an errno value). A file system without extended
// attributes takes no mark, and then nothing there is ever taken for the
// host's.
bool carries_temp_mark(int fd);
int set_temp_mark(int fd);

// ".tarnwell-" and sixteen hexadecimal digits: the name of every temporary
// file the host makes. The name carries nothing of the target's, so that it
// fits wherever the target's name does.
bool is_temp_name(std::string_view name);

// Whether `name` in the folder `dir` is a temporary file of the host: one of
// a write in progress, or one a killed write left. Never true of a file
// without the mark, or of one with a second name.
bool is_host_temp(int dir, const std::string& name);

// Removes the temporary files that writes in `dir` left behind: marked,
// regular, with one name and no lock on them. Everything else stays.
void remove_abandoned_temps(int dir);

// The temporary file of one write: created new, locked and marked; recorded
// with the shutdown while it exists; removed unless it has replaced its
// target.
class TempFile {
 public:
  TempFile(int dir, FileJobs* jobs) : dir_(dir), jobs_(jobs) {}
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Opens a new temporary file for writing; 0 or an errno value.
  int create(mode_t mode);

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }

  // The content is complete: drops the mark, then closes the file and
  // reports a late write error. After this the file may take its target's
  // name; it stays locked until it is renamed or removed. 0 or an errno
  // value.
  int finish();
  void renamed() { renamed_ = true; }

 private:
  int dir_;
  FileJobs* jobs_;
  std::string name_;
  Fd fd_;
  Fd lock_;
  std::uint64_t ticket_ = 0;
  bool created_ = false;
  bool renamed_ = false;
};

}  // namespace tarnwell::shell
