/*
 * Flattens the named permissions into a list of grants and answers which of them cover a command
 * sent from a given window. The static resolve is where a table gets its content, after checking
 * patterns and scope ids; the other methods only read it. A caller asks grants_for first and can
 * then fetch the scope by the grant's id or by service name. The pointers handed out refer to the
 * table's own storage and must not outlive it.
 */
#include "config/permissions.h"

#include <set>

namespace tarnwell::config {

bool label_pattern_compiles(std::string_view pattern) {
  if (pattern.empty()) return false;
  // Unsigned, because with a signed char the bytes of a non-ASCII label would be negative and
  // count as control characters.
  for (unsigned char c : pattern)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

bool label_pattern_matches(std::string_view p, std::string_view s) {
  // Iterative glob with one backtrack point: linear in practice.
  std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      // Lets the last '*' take one more character and tries again from behind it. With "ma*n"
      // against "main", 'n' fails on 'i', mark moves from 2 to 3, and 'n' then matches the last
      // letter.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Pattern characters left over after trailing stars mean the label was too short.
  return pi == p.size();
}

Result<PermissionTable, std::string> PermissionTable::resolve(const std::vector<Permission>& permissions,
                                                              const std::vector<std::string>& window_patterns,
                                                              std::map<int, AccessScope> command_scopes,
                                                              std::map<std::string, AccessScope> global_scopes) {
  for (const auto& p : window_patterns)
    if (!label_pattern_compiles(p)) return std::string("window label pattern does not compile: ") + p;
  PermissionTable t;
  for (const auto& perm : permissions) {
    for (const auto& cmd : perm.commands) {
      // Checked here so that the scope id of any grant in a finished table can be found by
      // command_scope.
      if (cmd.scope_id && !command_scopes.contains(*cmd.scope_id))
        return "permission " + perm.name + " names undefined scope " + std::to_string(*cmd.scope_id);
      PermissionGrant g;
      g.command = "plugin:" + perm.service + "|" + cmd.name;
      g.context = ExecutionContext::local;
      g.window_patterns = window_patterns;
      g.scope_id = cmd.scope_id;
      g.permission = perm.name;
      t.grants_.push_back(std::move(g));
    }
  }
  t.command_scopes_ = std::move(command_scopes);
  // Moved entry by entry because the member map has a different comparator type, which allows
  // lookup by string_view without building a string.
  for (auto& [k, v] : global_scopes) t.global_scopes_.emplace(k, std::move(v));
  return t;
}

std::vector<const PermissionGrant*> PermissionTable::grants_for(std::string_view command,
                                                                const CallSite& site) const {
  std::vector<const PermissionGrant*> out;
  // Any other origin gets nothing, whatever its labels are.
  if (!site.local_origin) return out;
  for (const auto& g : grants_) {
    if (g.command != command) continue;
    // One matching pattern of either kind is enough. Since resolve fills only the window patterns,
    // the window label decides.
    bool window_ok = false;
    for (const auto& p : g.window_patterns) window_ok = window_ok || label_pattern_matches(p, site.window_label);
    for (const auto& p : g.webview_patterns) window_ok = window_ok || label_pattern_matches(p, site.webview_label);
    if (window_ok) out.push_back(&g);
  }
  return out;
}

std::size_t PermissionTable::command_count() const {
  // The views point into the grants' own strings, which outlast this local set.
  std::set<std::string_view> names;
  for (const auto& g : grants_) names.insert(g.command);
  return names.size();
}

const AccessScope* PermissionTable::command_scope(int id) const {
  auto it = command_scopes_.find(id);
  return it == command_scopes_.end() ? nullptr : &it->second;
}

const AccessScope* PermissionTable::global_scope(std::string_view service) const {
  auto it = global_scopes_.find(service);
  return it == global_scopes_.end() ? nullptr : &it->second;
}

}  // namespace tarnwell::config
