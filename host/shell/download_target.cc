#include "shell/download_target.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/file_jobs.h"
#include "shell/safe_open.h"

namespace tarnwell::shell {
namespace {

constexpr std::size_t kMaxName = NAME_MAX;
// Far more than anyone keeps of one name; past it the download is refused
// rather than searched for without end.
constexpr unsigned kMaxNumber = 9999;
// How often a naming that found the folder's lock held tries again.
constexpr auto kNamingRetry = std::chrono::milliseconds(20);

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

Result<DownloadsFolder, ErrorText> open_downloads_folder(const CompiledScope& scope, const UserFolders& folders) {
  auto folder = downloads_folder(scope, folders);
  if (!folder) return folder.error();
  auto parent = open_parent(folder.value() + "/download");
  if (!parent) return cannot_create(parent.error());
  return DownloadsFolder{std::move(folder).value(), std::move(parent.value().dir)};
}

Result<std::string, ErrorText> place_download(NewFile& file, std::string_view suggested, const std::string& folder) {
  // Whole and on the disk before it takes a name of the row, so a name once
  // taken never shows half a download.
  if (int err = file.sync()) return cannot_create(err);
  std::string name = plain_download_name(suggested);
  const auto give_up = std::chrono::steady_clock::now() + kTurnWaitInAll;
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    std::string candidate = numbered_name(name, n);
    int err = file.link_as(candidate);
    // Another naming in the folder holds its lock: it is done in a moment.
    while (err == EWOULDBLOCK && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(kNamingRetry);
      err = file.link_as(candidate);
    }
    if (err == 0) return folder + "/" + candidate;
    // Named, but the folder's sync failed: the file keeps the name it has,
    // and the page hears that the download may not be on the disk.
    if (err != EEXIST || file.named()) return cannot_create(err);
  }
  return ErrorText{"No free name left in Downloads"};
}

bool no_space_left(int fd, std::uint64_t whole_size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  // The block taken stays beyond the file's end, of a file that is dropped.
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, 1) == 0) return false;
  if (errno == ENOSPC) return true;
  // A file system that takes no probe may also refuse a write whole that it
  // has no room for (exFAT through FUSE), and keep a little room the rest
  // of the download would not fit in.
  struct statvfs vfs;
  if (::fstatvfs(fd, &vfs) != 0) return false;
  const std::uint64_t room = std::uint64_t{vfs.f_bavail} * vfs.f_frsize;
  const std::uint64_t written = static_cast<std::uint64_t>(st.st_size);
  return room == 0 || (whole_size > written && room < whole_size - written);
}

void remove_abandoned_temps(const CompiledScope& scope, const UserFolders& folders) {
  for (const auto* folder : {&folders.download, &folders.document, &folders.desktop}) {
    if (!*folder || (*folder)->empty()) continue;
    auto canonical = canonicalize(**folder);
    if (!canonical) continue;
    // Only a folder the page may write files in directly is the host's to
    // sweep.
    if (check_path(canonical.value() + "/file", false, scope, nullptr, folders).verdict != Verdict::allowed) continue;
    auto parent = open_parent(canonical.value());
    if (!parent) continue;
    Fd dir(::openat(parent.value().dir.get(), parent.value().name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.valid()) remove_abandoned_temps(dir.get());
  }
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
