#include "webshell/url.h"

#include <charconv>

#include "url/input_cleanup.h"
#include "url/parser.h"

namespace webshell {

namespace url_internal {

const char* describe(Failure failure) {
  switch (failure) {
    case Failure::kNone:
      return "no error";
    case Failure::kRelativeWithoutBase:
      return "relative URL without a base";
    case Failure::kRelativeWithOpaqueBase:
      return "relative URL with a cannot-be-a-base base";
    case Failure::kMissingHost:
      return "empty host";
    case Failure::kInvalidPort:
      return "invalid port number";
    case Failure::kInvalidIpv4:
      return "invalid IPv4 address";
    case Failure::kInvalidIpv6:
      return "invalid IPv6 address";
    case Failure::kInvalidHostCharacter:
      return "invalid host character";
    case Failure::kInvalidDomainCharacter:
      return "invalid domain character";
    case Failure::kInvalidDomain:
      return "invalid international domain name";
  }
  return "invalid URL";
}

}  // namespace url_internal

namespace {

void append_port(std::string& out, int port) {
  char digits[8];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, port);
  out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

Result<Url> Url::parse(std::string_view input, const Url* base) {
  std::string storage;
  std::string_view cleaned = url_internal::clean_input(input, storage);
  // Parsed in place: moving a filled record into the result costs more
  // than the parse of a short URL.
  Result<Url> result{Url()};
  url_internal::Failure failure = url_internal::Parser::run(cleaned, base, result.value());
  if (failure != url_internal::Failure::kNone) {
    return Error(url_internal::describe(failure));
  }
  return result;
}

bool Url::is_special() const {
  return url_internal::Parser::is_special_scheme(scheme_);
}

std::optional<std::uint16_t> Url::port_number() const {
  if (port_ < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port_);
}

std::vector<std::string_view> Url::path_segments() const {
  std::vector<std::string_view> segments;
  if (opaque_path_) return segments;
  std::string_view rest = path_;
  while (!rest.empty()) {
    rest.remove_prefix(1);
    std::size_t slash = rest.find('/');
    segments.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash);
  }
  return segments;
}

std::string Url::href() const {
  std::string out;
  out.reserve(scheme_.size() + username_.size() + password_.size() + host_.size() + path_.size() +
              (query_ ? query_->size() : 0) + (fragment_ ? fragment_->size() : 0) + 16);
  out.append(scheme_);
  out.push_back(':');
  if (host_kind_ != HostKind::kNone) {
    out.append("//");
    if (!username_.empty() || !password_.empty()) {
      out.append(username_);
      if (!password_.empty()) {
        out.push_back(':');
        out.append(password_);
      }
      out.push_back('@');
    }
    out.append(host_);
    if (port_ >= 0) {
      out.push_back(':');
      append_port(out, port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
    // Without a host, a path whose first segment is empty would read back
    // as an authority ("web+demo:/.//not-a-host/"); "/." keeps it a path.
    out.append("/.");
  }
  out.append(path_);
  if (query_) {
    out.push_back('?');
    out.append(*query_);
  }
  if (fragment_) {
    out.push_back('#');
    out.append(*fragment_);
  }
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL's origin is that of the URL it wraps, when that is an
    // http(s) URL; anything else gives an opaque origin.
    Result<Url> inner = Url::parse(path_);
    if (inner.ok() && (inner->scheme_ == "http" || inner->scheme_ == "https")) {
      return inner->origin();
    }
    return "null";
  }
  int default_port = url_internal::Parser::scheme_default_port(scheme_);
  // File URLs get an opaque origin, as browsers give them by default.
  if (default_port < 0) return "null";
  std::string out;
  out.reserve(scheme_.size() + 3 + host_.size() + 6);
  out.append(scheme_);
  out.append("://");
  out.append(host_);
  if (port_ >= 0) {
    out.push_back(':');
    append_port(out, port_);
  }
  return out;
}

std::string Url::host() const {
  if (port_ < 0) return host_;
  std::string out;
  out.reserve(host_.size() + 6);
  out.append(host_);
  out.push_back(':');
  append_port(out, port_);
  return out;
}

std::string Url::port() const {
  std::string out;
  if (port_ >= 0) append_port(out, port_);
  return out;
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return {};
  return '?' + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  return '#' + *fragment_;
}

}  // namespace webshell
