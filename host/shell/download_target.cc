#include "shell/download_target.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "shell/fs_service.h"
#include "shell/safe_open.h"
#include "shell/temp_file.h"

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

Result<std::string, ErrorText> downloads_folder(const CompiledScope& scope, const UserFolders& folders) {
  if (!folders.download || folders.download->empty()) return ErrorText{kNoFolder};
  auto folder = canonicalize(*folders.download);
  if (!folder) return ErrorText{kNoFolder};
  // Any plain name stands for all of them here: the scope takes files directly
  // in the folder, or none.
  PathCheck check = check_path(folder.value() + "/download", false, scope, nullptr, folders);
  if (check.verdict != Verdict::allowed) return ErrorText{kNoFolder};
  return std::move(folder).value();
}

Result<std::string, ErrorText> place_download(int staged, std::string_view suggested, const CompiledScope& scope,
                                              const UserFolders& folders) {
  auto folder = downloads_folder(scope, folders);
  if (!folder) return folder.error();
  std::string name = plain_download_name(suggested);
  auto parent = open_parent(folder.value() + "/" + name);
  if (!parent) return cannot_create(parent.error());
  const int dir = parent.value().dir.get();
  // The content goes in whole before the file takes a name of the row, so a
  // name once taken never shows half a download.
  TempFile temp(dir, nullptr);
  if (int err = temp.create(0666)) return cannot_create(err);
  if (::lseek(staged, 0, SEEK_SET) != 0) return cannot_create(errno);
  if (int err = copy_content(staged, temp.fd())) return cannot_create(err);
  if (int err = temp.finish()) return cannot_create(err);
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    std::string candidate = numbered_name(name, n);
    if (::renameat2(dir, temp.name().c_str(), dir, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      temp.renamed();
      return folder.value() + "/" + candidate;
    }
    if (errno != EEXIST) return cannot_create(errno);
  }
  return ErrorText{"No free name left in Downloads"};
}

void remove_abandoned_parts(const CompiledScope& scope, const UserFolders& folders) {
  auto folder = downloads_folder(scope, folders);
  if (!folder) return;
  auto parent = open_parent(folder.value());
  if (!parent) return;
  Fd dir(::openat(parent.value().dir.get(), parent.value().name.c_str(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.valid()) remove_abandoned_temps(dir.get());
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
