#pragma once

#include <string>
#include <string_view>

namespace webshell::url_internal {

// Reads `input` the way the parser expects it: ill-formed UTF-8 sequences
// replaced by U+FFFD, leading and trailing C0 controls and spaces removed,
// and every tab, line feed and carriage return dropped. Returns a view of
// `input` itself when nothing had to change (the usual case), otherwise a
// view of `storage`.
std::string_view clean_input(std::string_view input, std::string& storage);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace webshell::url_internal
