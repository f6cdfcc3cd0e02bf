#include "shell/staging_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "shell/safe_open.h"
#include "shell/temp_file.h"

namespace tarnwell::shell {
namespace {

constexpr std::string_view kStagingTag = "tarnwell-downloads-";
constexpr std::size_t kStagingLetters = 6;

bool is_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string staging_name() {
  static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string name(kStagingTag);
  for (std::size_t i = 0; i < kStagingLetters; ++i) name += letters[rd() % letters.size()];
  return name;
}

// Removes every entry of the held folder `dir` but folders, and then the
// folder itself from `parent`, where it is `name`, if that name still
// holds it. Nothing is reached through a name that could lead elsewhere: a
// link in the folder goes as a link, and what the name of the folder holds
// once it was swapped is left alone.
void remove_held_folder(int parent, const std::string& name, int dir, const struct stat& held) {
  for (const auto& entry : entry_names(dir)) ::unlinkat(dir, entry.c_str(), 0);
  struct stat named;
  if (::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, held))
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

bool is_staging_name(std::string_view name) {
  if (name.size() != kStagingTag.size() + kStagingLetters || !name.starts_with(kStagingTag)) return false;
  for (char c : name.substr(kStagingTag.size()))
    if (!is_letter_or_digit(c)) return false;
  return true;
}

Result<std::unique_ptr<StagingFolder>, int> StagingFolder::make(const std::string& parent_path) {
  Fd parent(::open(parent_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return errno;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = staging_name();
    if (::mkdirat(parent.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // Between the making and the opening the name may have been given to
    // something else: only a folder of this user's, empty and no wider than
    // it was made, is taken for the one made.
    Fd dir(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return errno;
    struct stat made;
    if (::fstat(dir.get(), &made) != 0) return errno;
    if (!S_ISDIR(made.st_mode) || made.st_uid != ::geteuid() || (made.st_mode & 077) != 0 ||
        !entry_names(dir.get()).empty())
      return EEXIST;
    // A umask that took the owner's own rights would leave the web view
    // unable to write there.
    if (::fchmod(dir.get(), 0700) != 0) return errno;
    // Locked before it is marked, so that a host starting meanwhile never
    // sees it marked and unheld.
    if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) return errno;
    // Where the file system keeps no extended attributes the folder goes
    // unmarked, and a killed run's leftovers there stay.
    set_temp_mark(dir.get());
    std::unique_ptr<StagingFolder> folder(new StagingFolder(std::move(parent), std::move(dir), std::move(name), made));
    folder->through_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(folder->dir_.get());
    // Without /proc there is no path that a swap cannot redirect.
    struct stat through;
    if (::stat(folder->through_.c_str(), &through) != 0 || !same_file(through, made)) return ENOTSUP;
    return folder;
  }
  return EEXIST;
}

StagingFolder::~StagingFolder() { remove_held_folder(parent_.get(), name_, dir_.get(), made_); }

std::string StagingFolder::entry_path(std::string_view name) const {
  std::string path = through_;
  path += '/';
  path += name;
  return path;
}

Result<struct stat, int> StagingFolder::look(const std::string& name) const {
  struct stat st;
  if (::fstatat(dir_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return st;
}

Result<Fd, int> StagingFolder::open_staged(const std::string& name, const struct stat* written) const {
  Fd fd(::openat(dir_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return errno;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return ELOOP;
  if (st.st_nlink != 1) return EMLINK;
  if (written && !same_file(st, *written)) return ESTALE;
  return fd;
}

void StagingFolder::remove(const std::string& name) const { ::unlinkat(dir_.get(), name.c_str(), 0); }

void remove_abandoned_staging(const std::string& parent_path) {
  Fd parent(::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return;
  for (const auto& name : entry_names(parent.get())) {
    if (!is_staging_name(name)) continue;
    Fd dir(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held;
    if (!dir.valid() || ::fstat(dir.get(), &held) != 0 || held.st_uid != ::geteuid()) continue;
    // A running host holds its folder's lock for as long as it runs.
    if (!carries_temp_mark(dir.get()) || ::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) continue;
    remove_held_folder(parent.get(), name, dir.get(), held);
  }
}

}  // namespace tarnwell::shell
