// Makes one of the host's writes, as the host makes it, so that a test can
// watch its system calls or run it as another user:
//   tarnwell_write_helper create|new|replace|append <canonical path> <bytes>
//   tarnwell_write_helper download <folder> <suggested name> <bytes>
// ("create" is a plain write, which makes the file if it is not there; "new"
// one with createNew.) Prints "ok" (a download: and its path) or the error
// text, and exits 0 or 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/download_target.h"
#include "shell/fs_service.h"
#include "shell/new_file.h"

namespace {

using namespace tarnwell::shell;

int answer(bool ok, const std::string& text) {
  std::printf("%s\n", text.c_str());
  return ok ? 0 : 1;
}

int download(const std::string& folder, const std::string& suggested, const std::string& bytes) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return answer(false, std::strerror(errno));
  auto made = NewFile::make(dir.get(), 0666, nullptr);
  if (!made) return answer(false, std::strerror(made.error()));
  NewFile file = std::move(made).value();
  if (::write(file.fd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    return answer(false, std::strerror(errno));
  auto placed = place_download(file, suggested, folder);
  return placed ? answer(true, "ok " + placed.value()) : answer(false, placed.error().text);
}

}  // namespace

int main(int argc, char** argv) {
  std::string op = argc > 1 ? argv[1] : "";
  if (op == "download" && argc == 5) return download(argv[2], argv[3], argv[4]);
  if ((op != "create" && op != "new" && op != "replace" && op != "append") || argc != 4) {
    std::fprintf(stderr, "usage: %s create|new|replace|append PATH BYTES | download FOLDER NAME BYTES\n", argv[0]);
    return 2;
  }
  WriteOptions options;
  options.append = op == "append";
  options.create_new = op == "new";
  auto error = write_file_bytes(argv[2], RawBody(argv[3]), options);
  return error ? answer(false, *error) : answer(true, "ok");
}
