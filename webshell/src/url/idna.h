#pragma once

#include <string>
#include <string_view>

namespace webshell::url_internal {

// Converts a domain in well-formed UTF-8 to its ASCII form with UTS #46 as
// browsers apply it: non-transitional processing, bidi and joiner checks on,
// hyphen, STD3 and DNS length checks off. Writes the result to `out` and
// returns false when the domain is not a valid international domain name.
bool domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace webshell::url_internal
