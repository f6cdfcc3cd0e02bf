#pragma once

// The folder where the web view writes each download before the host puts
// it into Downloads. It lies in the system's temporary folder, where any
// program of the user can rename it or put a link in its place, so the host
// holds it by a descriptor from the moment it is made and never reaches it
// by its name again: staged files are opened, read and removed relative to
// that descriptor. The web view, which takes only a path, is given one
// through the descriptor itself (/proc/<pid>/fd/<n>/<name>), which leads to
// the held folder whatever has become of its name.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "config/result.h"
#include "shell/fd.h"

namespace tarnwell::shell {

// "tarnwell-downloads-" and six letters or digits: the name of every staging
// folder the host makes.
bool is_staging_name(std::string_view name);

class StagingFolder {
 public:
  // Makes a new folder in `parent`, readable by this user alone, locked and
  // marked as the host's for as long as this lives (so that a later start
  // knows it for a leftover once this host is gone). An errno value when it
  // cannot be made, or cannot be reached through its descriptor.
  static Result<std::unique_ptr<StagingFolder>, int> make(const std::string& parent);

  // Removes the entries of the held folder, then the folder itself if its
  // name still holds it.
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // The path through which another process of this user reaches the entry
  // `name` of the held folder.
  std::string entry_path(std::string_view name) const;

  // The entry `name` as it is now, not followed if a link; errno on failure.
  Result<struct stat, int> look(const std::string& name) const;

  // Opens the staged file `name` for reading: a regular file of one name,
  // never through a link and, when `written` is given, that very file (same
  // device and inode). ENOENT when it is gone; ELOOP, EMLINK or ESTALE when
  // it is a link, has a second name or is another file; any other errno
  // value from the system.
  Result<Fd, int> open_staged(const std::string& name, const struct stat* written) const;

  void remove(const std::string& name) const;

 private:
  StagingFolder(Fd parent, Fd dir, std::string name, const struct stat& made)
      : parent_(std::move(parent)), dir_(std::move(dir)), name_(std::move(name)), made_(made) {}

  Fd parent_;
  Fd dir_;
  std::string name_;
  struct stat made_;
  std::string through_;  // /proc/<pid>/fd/<n>
};

// Removes what runs of the host that were killed left in `parent`: staging
// folders that belong to this user, carry the host's mark and that no
// running host holds, with every entry in them. Nothing else: not a link,
// not a folder of such a name without the mark.
void remove_abandoned_staging(const std::string& parent);

}  // namespace tarnwell::shell
