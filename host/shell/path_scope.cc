/*
 * Brings scope entries and page paths to the same canonical form and decides whether a path lies
 * inside a scope. compile_path_entries turns entries into a base folder and a depth, RuntimeScope
 * gathers what the user picked, and check_path resolves one path and matches it against both.
 * Folders and paths alike go through canonicalize, so that matching can compare plain components.
 * Only RuntimeScope keeps state between calls, under its mutex; the rest works from its arguments
 * and the file system as it is at that moment.
 */
#include "shell/path_scope.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "shell/path_text.h"

namespace tarnwell::shell {
namespace {

// Counted over the whole path, so links that point at each other end here instead of looping.
constexpr int kMaxLinks = 40;
constexpr std::size_t kMaxName = NAME_MAX;
constexpr std::size_t kMaxPath = PATH_MAX - 1;

std::vector<std::string> split(std::string_view p) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t slash = p.find('/', start);
    std::size_t end = slash == std::string_view::npos ? p.size() : slash;
    if (end > start) out.emplace_back(p.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& comps) {
  if (comps.empty()) return "/";
  std::string out;
  for (const auto& c : comps) out += "/" + c;
  return out;
}

std::optional<std::string> canonical_folder(const std::optional<std::string>& folder) {
  if (!folder || folder->empty()) return std::nullopt;
  auto c = canonicalize(*folder);
  if (!c) return std::nullopt;
  return std::move(c).value();
}

}  // namespace

// Walks the path one component at a time: `pending` holds what is still to be looked up,
// `resolved` the prefix so far, and a link's target goes to the front of `pending`. For "/a/l/x"
// with l pointing to "../b", `pending` becomes "..", "b", "x" while `resolved` is "a"; the ".."
// removes "a" and the result is "/b/x".
Result<std::string, PathProblem> canonicalize(std::string_view path) {
  if (path.empty()) return PathProblem::empty;
  if (path.find('\0') != std::string_view::npos) return PathProblem::nul_byte;
  if (path.front() != '/') return PathProblem::relative;
  if (path.size() > kMaxPath) return PathProblem::name_too_long;

  std::deque<std::string> pending;
  for (auto& c : split(path)) {
    if (c == "..") return PathProblem::parent_segment;
    if (c.size() > kMaxName) return PathProblem::name_too_long;
    if (c != ".") pending.push_back(std::move(c));
  }

  std::vector<std::string> resolved;
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    std::string comp = std::move(pending.front());
    pending.pop_front();
    if (comp == ".") continue;
    if (comp == "..") {
      // Only a symlink's target brings ".." here; it applies to the already
      // resolved, physical prefix. Below a missing folder it cannot resolve.
      if (missing) return PathProblem::missing_parent;
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    if (missing) {
      resolved.push_back(std::move(comp));
      continue;
    }
    resolved.push_back(comp);
    std::string candidate = join(resolved);
    struct stat st;
    if (lstat(candidate.c_str(), &st) != 0) {
      // ENOTDIR counts as missing too, since nothing can exist below a plain file. Other errors,
      // such as EACCES, refuse the path: a link there would go unresolved.
      if (errno == ENOENT || errno == ENOTDIR) {
        missing = true;
        continue;
      }
      return errno == ENAMETOOLONG ? PathProblem::name_too_long : PathProblem::io;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    if (++links > kMaxLinks) return PathProblem::too_many_links;
    // readlink neither ends the text with a NUL nor tells that it was cut, so one spare byte is
    // given and a full buffer is an error. Some links, as under /proc, report size 0; 256 is
    // assumed for them.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n = readlink(candidate.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return PathProblem::io;
    target.resize(static_cast<std::size_t>(n));
    // A relative target starts from the folder that holds the link, so the link's own name goes;
    // an absolute one starts again from the root.
    resolved.pop_back();
    if (!target.empty() && target.front() == '/') resolved.clear();
    auto parts = split(target);
    pending.insert(pending.begin(), parts.begin(), parts.end());
  }
  std::string out = join(resolved);
  if (out.size() > kMaxPath) return PathProblem::name_too_long;
  return out;
}

// The views point into `p`, which must outlive them. A "." is kept as a component, which
// check_path relies on for its last test.
std::vector<std::string_view> path_components(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < p.size()) {
    std::size_t slash = p.find('/', start);
    std::size_t end = slash == std::string_view::npos ? p.size() : slash;
    if (end > start) out.push_back(p.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// Compares whole components, so base "/a/b" does not cover "/a/bc". For "/a/b/x/y" `extra` is 2,
// which only descendants accepts.
bool ScopePattern::matches(std::string_view canonical) const {
  auto b = path_components(base);
  auto p = path_components(canonical);
  if (p.size() < b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (b[i] != p[i]) return false;
  std::size_t extra = p.size() - b.size();
  switch (depth) {
    case Depth::exact:
      return extra == 0;
    case Depth::children:
      return extra == 1;
    case Depth::descendants:
      return extra >= 1;
  }
  return false;
}

namespace {

bool at_or_above(std::string_view folder, std::string_view path) {
  return ScopePattern{std::string(folder), ScopePattern::Depth::exact}.matches(path) ||
         ScopePattern{std::string(folder), ScopePattern::Depth::descendants}.matches(path);
}

}  // namespace

CompiledScope compile_path_entries(const config::AccessScope& scope, const UserFolders& folders) {
  auto home = canonical_folder(folders.home);
  std::vector<std::string> private_folders;
  for (const auto& f : folders.private_folders)
    if (auto c = canonical_folder(f)) private_folders.push_back(std::move(*c));
  // Home itself is what $HOME names; any other folder at or above home or the
  // application's data would open all of it.
  auto too_wide = [&](const std::string& folder) {
    // With home at "/home/u", both "/home" and "/home/u" are too wide, while "/home/u/Downloads"
    // passes this test.
    if (home && at_or_above(folder, *home)) return true;
    for (const auto& pf : private_folders)
      if (at_or_above(folder, pf)) return true;
    return false;
  };
  auto compile = [&](const config::ScopeEntry& e) -> std::optional<ScopePattern> {
    if (e.kind != config::ScopeEntry::Kind::path) return std::nullopt;
    std::string_view pat = e.pattern;
    struct Var {
      std::string_view name;
      const std::optional<std::string>* folder;
      bool may_be_home;
    };
    const Var vars[] = {{"$DOWNLOAD", &folders.download, false},
                        {"$DOCUMENT", &folders.document, false},
                        {"$DESKTOP", &folders.desktop, false},
                        {"$HOME", &folders.home, true}};
    for (const auto& v : vars) {
      if (pat.substr(0, v.name.size()) != v.name) continue;
      std::string_view rest = pat.substr(v.name.size());
      ScopePattern sp;
      if (rest.empty()) {
        sp.depth = ScopePattern::Depth::exact;
      } else if (rest == "/**") {
        sp.depth = ScopePattern::Depth::descendants;
      } else if (rest == "/*") {
        sp.depth = ScopePattern::Depth::children;
      } else {
        return std::nullopt;
      }
      auto folder = canonical_folder(*v.folder);
      if (!folder || *folder == "/") return std::nullopt;
      if (!v.may_be_home && too_wide(*folder)) return std::nullopt;
      sp.base = *folder;
      return sp;
    }
    return std::nullopt;
  };
  CompiledScope out;
  for (const auto& e : scope.allow)
    if (auto p = compile(e)) out.allow.push_back(*p);
  for (const auto& e : scope.deny)
    if (auto p = compile(e)) out.deny.push_back(*p);
  return out;
}

void RuntimeScope::allow(ScopePattern p) {
  std::lock_guard lock(mu_);
  scope_.allow.push_back(std::move(p));
}

// Matching compares text and resolves nothing, so the caller must pass a path that is already
// canonical.
void RuntimeScope::allow_picked_file(const std::string& canonical) {
  allow({canonical, ScopePattern::Depth::exact});
}

// Adds two patterns, since children and descendants both leave out the folder itself. They go in
// under one lock, so a snapshot never holds half a pick.
void RuntimeScope::allow_picked_folder(const std::string& canonical, bool recursive) {
  std::lock_guard lock(mu_);
  scope_.allow.push_back({canonical, ScopePattern::Depth::exact});
  scope_.allow.push_back(
      {canonical, recursive ? ScopePattern::Depth::descendants : ScopePattern::Depth::children});
}

CompiledScope RuntimeScope::snapshot() const {
  std::lock_guard lock(mu_);
  return scope_;
}

// The verdict starts as forbidden, so an early return refuses the path even where it sets no
// verdict of its own.
PathCheck check_path(std::string_view path, bool decode, const CompiledScope& static_scope,
                     const CompiledScope* runtime_scope, const UserFolders& folders) {
  PathCheck out;
  out.decoded = decode ? percent_decode(path) : std::string(path);
  if (!is_valid_utf8(out.decoded)) {
    out.verdict = Verdict::not_utf8;
    return out;
  }
  auto canonical = canonicalize(out.decoded);
  if (!canonical) {
    // Too long to name anything: a failure of the call, not a refusal.
    if (canonical.error() == PathProblem::name_too_long) out.verdict = Verdict::name_too_long;
    return out;
  }
  const std::string& c = canonical.value();
  // Read from the decoded text, as the canonical form has lost the final '/': "/a/" sets it, "/"
  // alone does not.
  out.names_folder = out.decoded.size() > 1 && out.decoded.back() == '/';

  // Comes before the lists, so an allow entry cannot outrank it. The folders are resolved anew on
  // each call, as a link on the way may have changed.
  for (const auto& f : folders.private_folders) {
    auto pf = canonical_folder(f);
    if (pf && ScopePattern{*pf, ScopePattern::Depth::exact}.matches(c)) return out;
    if (pf && ScopePattern{*pf, ScopePattern::Depth::descendants}.matches(c)) return out;
  }
  auto any = [&](const std::vector<ScopePattern>& list) {
    for (const auto& p : list)
      if (p.matches(c)) return true;
    return false;
  };
  // A deny in either scope beats an allow in either.
  if (any(static_scope.deny) || (runtime_scope && any(runtime_scope->deny))) return out;
  if (!any(static_scope.allow) && !(runtime_scope && any(runtime_scope->allow))) return out;
  // The canonical form has dropped a last ".", so "file/." would act on
  // "file" itself and "new/." would create "new". ("..", anywhere, never
  // gets this far.)
  auto parts = path_components(out.decoded);
  // Tested last, so a path outside the scope is answered as forbidden and not as dot_last_part.
  if (!parts.empty() && parts.back() == ".") {
    out.verdict = Verdict::dot_last_part;
    return out;
  }
  out.verdict = Verdict::allowed;
  out.canonical = c;
  return out;
}

}  // namespace tarnwell::shell
