/*
 * Replaces a checked path by an opened folder and one name in it, so that later steps work
 * relative to a descriptor instead of walking the path again. Listing and comparing start from
 * such a descriptor too.
 */
#include "shell/safe_open.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace tarnwell::shell {

Result<OpenedParent, int> open_parent(const std::string& canonical) {
  if (canonical.empty() || canonical.front() != '/') return EINVAL;
  std::vector<std::string_view> parts;
  std::string_view rest(canonical);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (part == "." || part == "..") return EINVAL;  // canonical paths hold neither
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (parts.empty()) return EISDIR;  // the root has no folder above it

  Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  // The last part is not opened: "/a/b/c" opens "/", "a" and "b", and returns "b" with the name
  // "c".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string part(parts[i]);
    // O_NOFOLLOW with O_DIRECTORY: a symlink here is refused, not followed.
    Fd next(::openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return errno;
    dir = std::move(next);
  }
  return OpenedParent{std::move(dir), std::string(parts.back())};
}

std::vector<std::string> entry_names(int dir) {
  std::vector<std::string> names;
  // A new descriptor is needed because dir may be an O_PATH one, which cannot be read. closedir()
  // then closes this one and leaves the caller's open.
  int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return names;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

bool names_file(int dir, const std::string& name, int fd) {
  struct stat named, held;
  // A symlink is looked at as itself, so a link leading to the held file does not match it. A
  // failed look counts as no match.
  return ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
         same_file(named, held);
}

}  // namespace tarnwell::shell
