#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the leading '-'
  std::string build;        // without the leading '+'

  bool operator==(const SemVer&) const = default;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; leading zeros and empty parts are
// not a version.
std::optional<SemVer> parse_semver(std::string_view text);

struct ProductInfo {
  std::string name;
  SemVer version;
  std::string version_text;
  std::string authors;
  std::string description;
  std::string executable_name;
};

}  // namespace tarnwell::config
