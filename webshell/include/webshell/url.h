#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/result.h"

namespace webshell {

namespace url_internal {
class Parser;
}

// What a URL's host is. A URL without a host (for example "mailto:x") has
// kNone; "file:///p" has an empty host.
enum class HostKind { kNone, kDomain, kIpv4, kIpv6, kOpaque, kEmpty };

// A parsed URL following the WHATWG URL Standard, the rules browsers use.
//
// The record keeps its components in serialised form, so the getters that
// mirror the browser's URL interface (href, protocol, host, ...) are cheap
// concatenations. Parsing takes UTF-8; an ill-formed UTF-8 sequence is read
// as U+FFFD REPLACEMENT CHARACTER, exactly as a browser reads a string that
// holds a lone surrogate.
class Url {
 public:
  // Parses `input`, resolving it against `base` when it is relative. The
  // error text names what was wrong, e.g. "invalid port number".
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  // The record.

  // The scheme in lower case, without the colon.
  const std::string& scheme() const { return scheme_; }
  // True for ftp, file, http, https, ws and wss.
  bool is_special() const;
  HostKind host_kind() const { return host_kind_; }
  // The port when it is not the scheme's default.
  std::optional<std::uint16_t> port_number() const;
  // A URL such as "mailto:x" or "data:,a" has one opaque path string rather
  // than a list of segments.
  bool has_opaque_path() const { return opaque_path_; }
  // The path's segments; empty for an opaque path.
  std::vector<std::string_view> path_segments() const;
  // Query and fragment without their "?" and "#"; nullopt when absent, which
  // differs from present and empty ("http://a/?").
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // The getters of the browser's URL interface.

  std::string href() const;
  std::string origin() const;
  std::string protocol() const { return scheme_ + ':'; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;
  const std::string& hostname() const { return host_; }
  std::string port() const;
  const std::string& pathname() const { return path_; }
  std::string search() const;
  std::string hash() const;

 private:
  friend class url_internal::Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::kNone;
  // The serialised host: a lower-case ASCII domain, dotted IPv4, bracketed
  // IPv6, or a percent-encoded opaque host.
  std::string host_;
  // -1 when the URL has no port (or has the scheme's default port).
  std::int32_t port_ = -1;
  // Either the opaque path, or the segment list serialised as "/" + segment
  // for each segment. Segments never contain "/", so the serialisation is
  // also the list.
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Same as Url::parse.
inline Result<Url> parse_url(std::string_view input, const Url* base = nullptr) {
  return Url::parse(input, base);
}

}  // namespace webshell
