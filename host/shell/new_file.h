#pragma once

// The files the host writes: the new content of a write and every download.
//
// Each is made without a name (O_TMPFILE) in the folder where it will end,
// filled and synced while nothing but its descriptor leads to it, and given
// its name only to be put in place: linked to a free name for a new file, or
// linked to a temporary name and renamed over the target it replaces. Until
// then no entry exists that another program could plant, swap, link or
// replace, and a host killed half-way leaves nothing behind. The web view,
// which takes only a path, is given the path of the descriptor itself.
//
// Where the folder's file system makes no unnamed files, the file is made
// under a hidden temporary name instead, with O_EXCL and O_NOFOLLOW, marked
// (where the file system keeps extended attributes) before anything is
// written, and held open until it has its name, which it is then given by a
// rename that never replaces anything. Where the file system has no such
// rename either (FAT and exFAT through FUSE), the name is looked at and the
// file renamed onto it under the folder's lock, so that the name only ever
// holds whole content. A temporary name proves nothing (a user or the page
// may have a file called just so), so the host removes only what carries
// its mark, is held by nobody and has no other name; where the file system
// keeps no mark, what a killed host left under a temporary name stays.
//
// Nothing here reads back what was written to a new file: some file systems
// (FAT through FUSE) give zeros for it while its descriptor is open.
//
// Every naming is followed by a sync of the folder before the caller hears
// of it, so a file reported in place stays so through a power cut.
//
// No call here waits on a lock: a lock another program holds on the host's
// own new file keeps sweeps off as the host's would, and a folder's lock
// that another naming holds is an answer to try again.
//
// Each NewFile is used by one thread at a time: the one that holds it.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "config/result.h"
#include "shell/fd.h"

namespace tarnwell::shell {

class FileJobs;

// The extended attribute that marks a file under a temporary name as the
// host's. It comes off once the file has its own name, so no file that the
// page or the user ends up with keeps it (but for a host killed in that very
// instant: its file is then whole, under its name, and nothing acts on it).
inline constexpr const char* kTempMark = "user.tarnwell.temporary";

// Whether the open file `fd` carries the host's mark; and puts the mark on
// it (0 or an errno value). A file system without extended attributes takes
// no mark, and then nothing there is ever taken for the host's.
bool carries_temp_mark(int fd);
int set_temp_mark(int fd);

// ".tarnwell-" and sixteen hexadecimal digits: every temporary name the
// host gives. It carries nothing of the target's, so it fits wherever the
// target's name does.
bool is_temp_name(std::string_view name);

// Whether `name` in the folder `dir` is a temporary file of the host: one of
// a write in progress, or one a killed host left. Never true of a file
// without the mark, or of one with a second name.
bool is_host_temp(int dir, const std::string& name);

// Removes the temporary files that killed hosts left in `dir`: marked,
// regular, with one name and no lock on them. Everything else stays.
void remove_abandoned_temps(int dir);

// One new file, from its making until it has its name (or is dropped: an
// unnamed file goes with its last descriptor, a temporary name is removed).
class NewFile {
 public:
  // Makes a file in the folder `dir` (any descriptor of it, which is
  // duplicated), open for reading and writing, of `mode` less the umask.
  // An errno value when the folder takes no new file.
  static Result<NewFile, int> make(int dir, mode_t mode, FileJobs* jobs);
  // The same under a hidden temporary name: what make falls back to.
  static Result<NewFile, int> make_named(int dir, mode_t mode, FileJobs* jobs);

  NewFile(NewFile&& o) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();

  int fd() const { return fd_.get(); }
  // The path that leads any process of this user to this very file,
  // whatever becomes of the folder's entries: /proc/<pid>/fd/<n>.
  std::string path() const;
  // Whether the file has no name at all until it is put in place.
  bool unnamed() const { return !fallback_; }

  // Whether the file has its final name (from link_as or replace), even if
  // the sync of the folder after the naming failed. A named file is closed:
  // fd() is then no descriptor.
  bool named() const { return named_; }

  int sync();
  // Gives the file the name `name` in its folder, never in place of
  // anything: 0, EEXIST when the name holds anything at all (a dangling link
  // included), EWOULDBLOCK when another naming in the folder holds its lock
  // for the moment (where the file system names without replacing only
  // under that lock; try again a little later), EBUSY when another program
  // took the file's temporary name, or another errno value. Once named() is
  // true, an error is the folder's sync.
  int link_as(const std::string& name);
  // Puts the file in place of whatever `name` holds, with the mode `mode`:
  // the file is marked, takes the mode, is synced, renamed over `name` and
  // the folder synced. 0, EBUSY as for link_as, or an errno value; once
  // named() is true, an error is the folder's sync.
  int replace(const std::string& name, mode_t mode);

 private:
  NewFile(Fd dir, Fd fd, FileJobs* jobs) : dir_(std::move(dir)), fd_(std::move(fd)), jobs_(jobs) {}
  void name_temp(std::string name);
  void forget_temp();
  void drop_temp();
  int hold_temp_name();
  int take_temp_name();
  int take_name(const std::string& name);
  int sync_folder();
  void let_go();

  Fd dir_;
  Fd fd_;
  FileJobs* jobs_;
  bool fallback_ = false;
  bool named_ = false;
  std::string temp_;  // the temporary name the file has now, if any
  std::uint64_t ticket_ = 0;
};

}  // namespace tarnwell::shell
