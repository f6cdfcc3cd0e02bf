#include "shell/download_target.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

namespace tarnwell::shell {
namespace {

constexpr std::size_t kMaxName = NAME_MAX;
// Far more than anyone keeps of one name; past it the download is refused
// rather than searched for without end.
constexpr unsigned kMaxNumber = 9999;

// Short enough to read whole on the button that started the save.
constexpr const char* kNoFolder = "No Downloads folder to save in";

ErrorText cannot_create(int err) { return {std::string("Cannot create the download: ") + std::strerror(err)}; }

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

Result<std::string, ErrorText> create_download_file(std::string_view suggested, const CompiledScope& scope,
                                                    const UserFolders& folders) {
  if (!folders.download || folders.download->empty()) return ErrorText{kNoFolder};
  auto folder = canonicalize(*folders.download);
  if (!folder) return ErrorText{kNoFolder};
  std::string name = plain_download_name(suggested);
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    std::string candidate = folder.value() + "/" + numbered_name(name, n);
    struct stat st;
    if (lstat(candidate.c_str(), &st) == 0) continue;  // taken, whatever it is: a dangling link too
    if (errno != ENOENT) return cannot_create(errno);
    PathCheck check = check_path(candidate, false, scope, nullptr, folders);
    if (check.verdict != Verdict::allowed) return ErrorText{kNoFolder};
    int fd = ::open(check.canonical.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // taken since the look just now
      return cannot_create(errno);
    }
    ::close(fd);
    return check.canonical;
  }
  return ErrorText{"No free name left in Downloads"};
}

std::string download_verdict_json(std::string_view url, const Result<std::string, ErrorText>& target) {
  nlohmann::json detail{{"url", url}};
  if (target) {
    std::string_view path = target.value();
    detail["outcome"] = "taken";
    detail["name"] = path.substr(path.rfind('/') + 1);
  } else {
    detail["outcome"] = "refused";
    detail["reason"] = target.error().text;
  }
  // ASCII only: no raw line or paragraph separator, nothing a transport
  // could take apart; a byte that is not UTF-8 becomes U+FFFD.
  return detail.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace tarnwell::shell
