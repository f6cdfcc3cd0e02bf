#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/access_scope.h"
#include "config/result.h"

namespace tarnwell::shell {

// The per-user folders that folder variables stand for, as the platform
// reports them (not yet canonical). A folder that is not configured is empty.
struct UserFolders {
  std::optional<std::string> home;
  std::optional<std::string> download;
  std::optional<std::string> document;
  std::optional<std::string> desktop;
  // The application's own per-user folders (web data, caches): never
  // reachable through a page call, whatever else a scope allows.
  std::vector<std::string> private_folders;
};

enum class PathProblem { empty, relative, parent_segment, nul_byte, missing_parent, too_many_links, name_too_long, io };

// The canonical absolute form of an already decoded path: "." and empty
// segments dropped, any ".." segment refused, every symlink resolved. For a
// path that does not exist yet the symlinks of its nearest existing ancestor
// are resolved and the rest appended. A name longer than the system allows,
// or a path longer than it allows, is name_too_long.
Result<std::string, PathProblem> canonicalize(std::string_view path);

std::vector<std::string_view> path_components(std::string_view canonical);

// A canonical base path with how far below it the pattern reaches.
struct ScopePattern {
  enum class Depth { exact, children, descendants };
  std::string base;
  Depth depth = Depth::exact;

  bool matches(std::string_view canonical) const;
  bool operator==(const ScopePattern&) const = default;
};

struct CompiledScope {
  std::vector<ScopePattern> allow;
  std::vector<ScopePattern> deny;
};

// Replaces the folder variables of the path entries by canonical folders.
// An entry whose folder is not configured or is the file-system root is left
// out; so is a Downloads, Documents or Desktop folder that is home itself, a
// folder above home, or the application's own data folder or one above it,
// since any of them would open far more than the folder it names.
CompiledScope compile_path_entries(const config::AccessScope& scope, const UserFolders& folders);

// The allow list that the file dialogs widen during a run; guarded by its
// own lock because dialogs and file access run on different threads.
class RuntimeScope {
 public:
  void allow(ScopePattern p);
  // Adds a confirmed pick: a file itself, or a folder and its direct entries
  // (or everything below it for a recursive pick).
  void allow_picked_file(const std::string& canonical);
  void allow_picked_folder(const std::string& canonical, bool recursive);
  CompiledScope snapshot() const;

 private:
  mutable std::mutex mu_;
  CompiledScope scope_;
};

// dot_last_part: the path is inside the scope but its last part is ".", which
// names the folder above it, never a file of its own.
enum class Verdict { allowed, not_utf8, forbidden, name_too_long, dot_last_part };

struct PathCheck {
  Verdict verdict = Verdict::forbidden;
  std::string decoded;    // the path as the page meant it (for messages)
  std::string canonical;  // set when allowed
  // The path ended in a separator: it names a folder, never a file.
  bool names_folder = false;
};

// The whole check for one path argument. `encoded` is percent-decoded once
// first when `decode` is set.
PathCheck check_path(std::string_view path, bool decode, const CompiledScope& static_scope,
                     const CompiledScope* runtime_scope, const UserFolders& folders);

}  // namespace tarnwell::shell
