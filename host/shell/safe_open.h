#pragma once

// Opening what the scope check approved rather than the name again.
//
// A canonical path holds no symlink at the moment it is checked. Opening it
// again by name would follow whatever a folder on the way has been swapped
// for since; instead every folder on the way is opened from the one before
// with O_NOFOLLOW, so a swap after the check makes the open fail, and the
// last name is then opened or replaced relative to the opened folder.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "config/result.h"
#include "shell/fd.h"

namespace tarnwell::shell {

struct OpenedParent {
  Fd dir;            // the folder that holds the last name (an O_PATH descriptor)
  std::string name;  // the last name; never empty, ".", ".." or holding a '/'
};

// The folder of a canonical absolute path, walked component by component
// from the root. The error is an errno value: ELOOP or ENOTDIR when a folder
// on the way is (now) a symlink or no folder, ENOENT when one is missing.
Result<OpenedParent, int> open_parent(const std::string& canonical);

// Whether two looks saw the same file (device and inode).
inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in the folder `dir` is (still) the open file `fd`: the
// look every step that acts on a name it has opened makes before it acts.
bool names_file(int dir, const std::string& name, int fd);

// The names in the opened folder `dir` but "." and ".."; empty when it cannot
// be listed. For sweeps, which then open each name relative to `dir`.
std::vector<std::string> entry_names(int dir);

}  // namespace tarnwell::shell
