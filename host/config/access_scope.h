#pragma once

#include <string>
#include <vector>

namespace tarnwell::config {

// A path pattern starts with a folder variable ("$DOCUMENT"); a bare variable
// is the folder itself, "/**" behind it everything below it at any depth.
// A url pattern is a scheme with "*" for the rest ("https://*").
struct ScopeEntry {
  enum class Kind { path, url };
  Kind kind = Kind::path;
  std::string pattern;

  static ScopeEntry path(std::string p) { return {Kind::path, std::move(p)}; }
  static ScopeEntry url(std::string p) { return {Kind::url, std::move(p)}; }
  bool operator==(const ScopeEntry&) const = default;
};

struct AccessScope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

}  // namespace tarnwell::config
