#pragma once

#include <string>
#include <string_view>

#include "url/failure.h"
#include "webshell/url.h"

namespace webshell::url_internal {

// Special schemes have domain hosts (percent-decoded, run through IDNA, maybe
// an IPv4 address); other schemes keep their host text, percent-encoded.
enum class HostMode { kDomain, kOpaque };

struct ParsedHost {
  HostKind kind = HostKind::kNone;
  Failure failure = Failure::kNone;
};

// Parses a host and writes its serialisation to `out`. `input` must be
// well-formed UTF-8.
ParsedHost parse_host(std::string_view input, HostMode mode, std::string& out);

}  // namespace webshell::url_internal
