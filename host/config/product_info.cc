/*
 * Parses a version string by cutting it from the right: the build part goes first, then the
 * pre-release, and three dotted numbers must remain. Failure at any step gives nullopt, never a
 * partly filled SemVer.
 */
#include "config/product_info.h"

#include <charconv>
#include <vector>

namespace tarnwell::config {
namespace {

bool is_number_part(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return s.size() == 1 || s[0] != '0';
}

bool is_ident_list(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return false;
    for (char c : id) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    // After a trailing dot, start equals the size, so the next substr is empty and the list is
    // refused.
    start = dot + 1;
  }
}

std::optional<std::uint64_t> to_number(std::string_view s) {
  if (!is_number_part(s)) return std::nullopt;
  std::uint64_t n = 0;
  // Digits alone can still overflow: a value above 2^64-1 sets ec and is refused, not wrapped.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build is cut before looking for '-', since it may hold one: "1.0.0+a-b" has no
  // pre-release.
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!is_ident_list(v.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (!is_ident_list(v.pre_release)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    auto n = to_number(last ? text : text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    if (!last) text = text.substr(dot + 1);
  }
  return v;
}

}  // namespace tarnwell::config
