#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/access_scope.h"
#include "config/result.h"

namespace tarnwell::config {

// Local: only a page served from the application's own embedded asset map.
enum class ExecutionContext { local };

struct PermissionGrant {
  std::string command;  // "plugin:<service>|<command>"
  ExecutionContext context = ExecutionContext::local;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<int> scope_id;
  std::string permission;  // the named permission this grant came from
};

// One named permission of a service's manifest: the commands it allows.
struct PermissionCommand {
  std::string name;
  std::optional<int> scope_id;
};
struct Permission {
  std::string name;
  std::string service;
  std::vector<PermissionCommand> commands;
};

// What a page call from the calling view looks like to the permission check.
struct CallSite {
  std::string_view window_label;
  std::string_view webview_label;
  bool local_origin = false;
};

// Window-label patterns: '*' any run of characters, '?' one character.
// A pattern that is empty or holds a control character does not compile.
bool label_pattern_compiles(std::string_view pattern);
bool label_pattern_matches(std::string_view pattern, std::string_view label);

class PermissionTable {
 public:
  // Resolves the permissions granted to the windows matching window_patterns
  // into one grant per (permission, command). Fails on a pattern that does
  // not compile or a scope id that no scope defines.
  static Result<PermissionTable, std::string> resolve(const std::vector<Permission>& permissions,
                                                      const std::vector<std::string>& window_patterns,
                                                      std::map<int, AccessScope> command_scopes,
                                                      std::map<std::string, AccessScope> global_scopes);

  // The grants covering this exact command for this call site; empty when
  // the call is not allowed.
  std::vector<const PermissionGrant*> grants_for(std::string_view command, const CallSite& site) const;

  const std::vector<PermissionGrant>& grants() const { return grants_; }
  std::size_t command_count() const;
  const AccessScope* command_scope(int id) const;
  const AccessScope* global_scope(std::string_view service) const;

 private:
  std::vector<PermissionGrant> grants_;
  std::map<int, AccessScope> command_scopes_;
  std::map<std::string, AccessScope, std::less<>> global_scopes_;
};

// The permission sets and scopes this application grants to its window.
std::vector<Permission> granted_permissions();
std::map<int, AccessScope> command_scopes();
std::map<std::string, AccessScope> global_scopes();

}  // namespace tarnwell::config
