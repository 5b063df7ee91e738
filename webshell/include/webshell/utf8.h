#pragma once

#include <string>
#include <string_view>

namespace webshell {

// Decodes bytes as UTF-8 the forgiving way: every ill-formed sequence is
// replaced by U+FFFD, one replacement per maximal subpart (the longest
// prefix of a well-formed sequence that was cut short, or else a single
// byte), as the Unicode Standard recommends and the WHATWG decoder does.
// Well-formed input is returned unchanged.
std::string lossy_utf8(std::string_view bytes);

}  // namespace webshell
