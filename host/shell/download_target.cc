#include "shell/download_target.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwell::shell {
namespace {

constexpr std::size_t kMaxName = NAME_MAX;
// Far more than anyone keeps of one name; past it the download is refused
// rather than searched for without end.
constexpr unsigned kMaxNumber = 9999;

// The first `n` bytes of `s`, less the start of a character cut in two.
std::string_view utf8_prefix(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

std::string plain_download_name(std::string_view suggested) {
  std::string name(suggested);
  for (char& c : name)
    if (c == '/') c = '_';
  name.erase(0, name.find_first_not_of('.'));
  if (name.empty()) name = "download";
  return numbered_name(name, 0);
}

std::string numbered_name(std::string_view name, unsigned n) {
  std::string suffix = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
  std::size_t dot = name.rfind('.');
  std::string_view stem = name;
  std::string_view ext;
  // An extension too long to keep beside a number is no extension.
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot + suffix.size() < kMaxName) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::string out(utf8_prefix(stem, kMaxName - suffix.size() - ext.size()));
  out += suffix;
  out += ext;
  return out;
}

std::optional<std::string> create_download_file(std::string_view suggested, const CompiledScope& scope,
                                                const UserFolders& folders) {
  if (!folders.download || folders.download->empty()) return std::nullopt;
  auto folder = canonicalize(*folders.download);
  if (!folder) return std::nullopt;
  std::string name = plain_download_name(suggested);
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    std::string candidate = folder.value() + "/" + numbered_name(name, n);
    struct stat st;
    if (lstat(candidate.c_str(), &st) == 0) continue;  // taken, whatever it is: a dangling link too
    if (errno != ENOENT) return std::nullopt;
    PathCheck check = check_path(candidate, false, scope, nullptr, folders);
    if (check.verdict != Verdict::allowed) return std::nullopt;
    int fd = ::open(check.canonical.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // taken since the look just now
      return std::nullopt;
    }
    ::close(fd);
    return check.canonical;
  }
  return std::nullopt;
}

}  // namespace tarnwell::shell
