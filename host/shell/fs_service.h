#pragma once

#include <string>

#include "config/permissions.h"
#include "shell/path_scope.h"
#include "shell/service.h"

namespace tarnwell::shell {

struct WriteOptions {
  bool append = false;
  bool create = true;
  bool create_new = false;
};

// A missing or unreadable value means the defaults: create if absent,
// replace the content.
WriteOptions parse_write_options(const std::optional<std::string>& encoded_json);

// What the file-access commands need: the service's static scope, the run-time
// scope that the dialogs widen, and the folders the variables stand for.
struct FsContext {
  const config::PermissionTable* table = nullptr;
  const UserFolders* folders = nullptr;
  RuntimeScope* runtime = nullptr;
};

// write_file, write_text_file, read_text_file, read_dir; all on workers.
Service make_fs_service(FsContext ctx);

// Writes all bytes to an already checked canonical path. Replacing a file
// goes through a temporary file and a rename, so that a failed write leaves
// the old content in place. Returns the system's error text on failure.
std::optional<std::string> write_file_bytes(const std::string& canonical, std::string_view bytes,
                                            const WriteOptions& options);

// Reads a regular file; the error text on failure.
Result<std::string, ErrorText> read_file_bytes(const std::string& canonical);

}  // namespace tarnwell::shell
