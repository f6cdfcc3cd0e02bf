#pragma once

#include <string>
#include <string_view>

namespace tarnwell::shell {

// Decodes %XX escapes exactly once; a '%' that does not start a valid escape
// stays as it is. '+' is not a blank here (URI-component encoding).
std::string percent_decode(std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace tarnwell::shell
