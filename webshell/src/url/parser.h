#pragma once

#include <string_view>

#include "url/failure.h"
#include "webshell/url.h"

namespace webshell::url_internal {

// The URL parsing state machine. Works on UTF-8 bytes: every decision it
// makes looks at ASCII characters only, and non-ASCII bytes are either
// percent-encoded byte by byte or handed to the host parser whole.
class Parser {
 public:
  // `input` must already be cleaned (see clean_input).
  static Failure run(std::string_view input, const Url* base, Url& url);

  // Small helpers shared with the record's getters.
  static bool is_special_scheme(std::string_view scheme);
  static int scheme_default_port(std::string_view scheme);
};

}  // namespace webshell::url_internal
