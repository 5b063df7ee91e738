/*
 * Parses a URL string into a Url with one state machine, writing each part (scheme, userinfo,
 * host, port, path, query, fragment) straight into the Url's fields. Parser::run keeps a position
 * p; each state reads the byte at p, may look ahead, and hands a byte on to the next state by
 * stepping p back one so the loop's increment reads it again. Relative references copy parts from
 * the base Url. Hosts go through parse_host, and other parts are escaped with append_encoded using
 * a set chosen per part. A Failure code reports the first error, and kNone reports success.
 */
#include "url/parser.h"

#include <cstdint>

#include "url/host_parser.h"
#include "url/percent_encoding.h"

namespace webshell::url_internal {

namespace {

// The states of Parser::run. Apart from the scheme check, a state only moves forward, though it
// may hand the current byte to the state it switches to.
enum class State {
  kSchemeStart,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The value at() returns for any index outside the input, including -1. It lies outside the byte
// range 0..255, so it never equals a real character.
constexpr int kEof = -1;

// OR-ing with 0x20 folds upper-case letters onto lower-case ones. kEof stays -1 under the OR, so
// it never counts as a letter.
bool is_ascii_alpha(int c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_scheme_char(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// A letter followed by ":" or "|".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// True only when the drive letter is the whole text or is followed by "/", "\", "?" or "#". For
// example, "C:/x" is true but "C:x" is false.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only `s` is folded to lower case, so `lower` must already be written in lower case.
bool equals_ignoring_case(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower[i]) return false;
  }
  return true;
}

// Segments are compared as they were written to the path, so the escaped forms of "." and ".."
// also count as dot segments. For example, "%2E%2e" is a double-dot segment.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.");
    case 6:
      return equals_ignoring_case(s, "%2e%2e");
    default:
      return false;
  }
}

// The first segment of a serialised segment list ("/a/b" gives "a").
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  path.remove_prefix(1);
  return path.substr(0, path.find('/'));
}

}  // namespace

bool Parser::is_special_scheme(std::string_view scheme) {
  return scheme_default_port(scheme) != -2;
}

// The scheme's default port, -1 for file (special without a port) and -2 for
// schemes that are not special.
int Parser::scheme_default_port(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "wss") return 443;
      if (scheme == "ftp") return 21;
      break;
    case 4:
      if (scheme == "http") return 80;
      if (scheme == "file") return -1;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
  }
  return -2;
}

// Returns kNone on success. On failure it returns at once, and `url` keeps whatever parts were
// already written.
Failure Parser::run(std::string_view in, const Url* base, Url& url) {
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  auto at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(i)]) : kEof;
  };
  // The unread input from index i to the end. It is used to look ahead for drive letters and to
  // take the fragment in one piece.
  auto rest = [&](std::ptrdiff_t i) { return in.substr(static_cast<std::size_t>(i)); };

  State state = State::kSchemeStart;
  std::ptrdiff_t p = 0;
  // These three flags are derived from url.scheme_ by note_scheme, and -2 means the scheme is not
  // special.
  bool special = false;
  bool file = false;
  int default_port = -2;
  std::string& path = url.path_;

  // The path state writes each segment straight into url.path_ behind a "/"
  // and inspects it when the segment ends; `segment_start` is where that "/"
  // went, -1 while no segment is open.
  std::ptrdiff_t segment_start = -1;

  // Must run whenever scheme_ changes, because the special, file and default_port flags steer host
  // parsing, port elision and the treatment of backslashes.
  auto note_scheme = [&] {
    default_port = scheme_default_port(url.scheme_);
    special = default_port != -2;
    file = default_port == -1;
  };
  auto set_scheme = [&](std::string_view scheme) {
    url.scheme_.assign(scheme);
    note_scheme();
  };
  // Cuts the path back to its last "/", dropping the final segment. For example, "/a/b" becomes
  // "/a", and "/a" becomes "".
  auto shorten_path = [&] {
    // A file path never loses its drive letter.
    if (file && path.size() == 3 && is_normalized_windows_drive_letter(first_segment(path))) return;
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.resize(slash);
  };
  auto copy_host_from = [&](const Url& from) {
    url.host_kind_ = from.host_kind_;
    url.host_ = from.host_;
  };
  auto copy_authority_from = [&](const Url& from) {
    url.username_ = from.username_;
    url.password_ = from.password_;
    copy_host_from(from);
    url.port_ = from.port_;
  };
  // Characters that end the authority and host parts. A backslash counts only for special schemes.
  auto host_delimiter = [&](int c) {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
  };

  // Each pass handles the byte at p. Once p has passed the last byte, one more pass sees kEof, so
  // every state gets to act at the end of the input.
  for (;;) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart: {
        if (!is_ascii_alpha(c)) {
          state = State::kNoScheme;
          --p;
          break;
        }
        // Scans the run of scheme characters. A scheme counts only if a ":" follows it; otherwise
        // p = -1 makes the loop restart at index 0 as a relative reference. For example, "a/b" has
        // no scheme.
        std::ptrdiff_t q = p + 1;
        while (is_scheme_char(at(q))) ++q;
        if (at(q) != ':') {
          // Not a scheme after all: start over as a relative reference.
          state = State::kNoScheme;
          p = -1;
          break;
        }
        url.scheme_.resize(static_cast<std::size_t>(q));
        for (std::ptrdiff_t i = 0; i < q; ++i) {
          char ch = in[static_cast<std::size_t>(i)];
          if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
          url.scheme_[static_cast<std::size_t>(i)] = ch;
        }
        note_scheme();
        // p stops on the ":", so the next state starts after it. A special scheme that matches the
        // base's scheme may still be relative, as with "http:x" against an http base. A
        // non-special scheme whose colon is not followed by "/" gets an opaque path, so
        // "mailto:a@b" has the path "a@b".
        p = q;
        if (file) {
          state = State::kFile;
        } else if (special && base != nullptr && base->scheme_ == url.scheme_) {
          state = State::kSpecialRelativeOrAuthority;
        } else if (special) {
          state = State::kSpecialAuthoritySlashes;
        } else if (at(p + 1) == '/') {
          state = State::kPathOrAuthority;
          ++p;
        } else {
          url.opaque_path_ = true;
          state = State::kOpaquePath;
        }
        break;
      }

      case State::kNoScheme:
        // A base with an opaque path accepts only a reference made of a fragment alone. That
        // reference keeps the base's path and query.
        if (base == nullptr) return Failure::kRelativeWithoutBase;
        if (base->opaque_path_) {
          if (c != '#') return Failure::kRelativeWithOpaqueBase;
          set_scheme(base->scheme_);
          url.path_ = base->path_;
          url.opaque_path_ = true;
          url.query_ = base->query_;
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (base->scheme_ != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      // For special schemes, "//" starts an authority, and ++p skips the second slash. Anything
      // else is resolved against the base.
      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      // p is just past the first "/" after the colon. A second "/" starts an authority; otherwise
      // the byte begins the path, so "foo:/bar" gets the path "/bar".
      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        set_scheme(base->scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority_from(*base);
          path = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            shorten_path();
            state = State::kPath;
            --p;
          }
        }
        break;

      // "//" (or any mix of slashes for special schemes) starts a new authority. A single slash
      // keeps the base's authority but none of its path.
      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          copy_authority_from(*base);
          state = State::kPath;
          --p;
        }
        break;

      // The "//" is optional. Any number of slashes and backslashes is then skipped, so
      // "http:example.com" still gets the host example.com.
      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority: {
        // Everything up to the last "@" before the host's end is userinfo;
        // earlier "@"s belong to it, encoded.
        std::ptrdiff_t buffer_start = p;
        bool at_sign_seen = false;
        bool password_seen = false;
        // Scans ahead to the end of the host. Each "@" flushes the text since the last one into
        // userinfo, and only the first ":" overall switches to the password. For example,
        // "u:p@q@h" gives username "u", password "p%40q" and host "h".
        for (std::ptrdiff_t q = p;; ++q) {
          int ch = at(q);
          if (ch == '@') {
            std::string* target = password_seen ? &url.password_ : &url.username_;
            if (at_sign_seen) target->append("%40");
            at_sign_seen = true;
            for (std::ptrdiff_t i = buffer_start; i < q; ++i) {
              auto b = static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
              if (b == ':' && !password_seen) {
                password_seen = true;
                target = &url.password_;
                continue;
              }
              append_encoded(*target, b, kUserinfoSet);
            }
            buffer_start = q + 1;
          } else if (host_delimiter(ch)) {
            if (at_sign_seen && buffer_start == q) return Failure::kMissingHost;
            // The host starts right after the last "@", or at the authority's start when there was
            // none.
            p = buffer_start - 1;
            state = State::kHost;
            break;
          }
        }
        break;
      }

      case State::kHost: {
        bool inside_brackets = false;
        std::ptrdiff_t q = p;
        for (;; ++q) {
          int ch = at(q);
          // Colons inside brackets belong to an IPv6 address, so only a colon outside brackets
          // starts the port.
          if (ch == ':' && !inside_brackets) break;
          if (host_delimiter(ch)) break;
          if (ch == '[') inside_brackets = true;
          if (ch == ']') inside_brackets = false;
        }
        std::string_view buffer =
            in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(q - p));
        if (at(q) == ':') {
          if (buffer.empty()) return Failure::kMissingHost;
          state = State::kPort;
          p = q;
        } else {
          if (special && buffer.empty()) return Failure::kMissingHost;
          state = State::kPathStart;
          p = q - 1;
        }
        ParsedHost host =
            parse_host(buffer, special ? HostMode::kDomain : HostMode::kOpaque, url.host_);
        if (host.failure != Failure::kNone) return host.failure;
        url.host_kind_ = host.kind;
        break;
      }

      case State::kPort: {
        std::uint32_t value = 0;
        bool any_digit = false;
        while (is_ascii_digit(at(p))) {
          value = value * 10 + static_cast<std::uint32_t>(at(p) - '0');
          // Saturates at 65536 so long digit strings cannot overflow. For example, "99999" reaches
          // 65536 and is rejected below.
          if (value > 65535) value = 65536;
          any_digit = true;
          ++p;
        }
        // Trailing non-digits such as "80x" are rejected. An empty port, as in "h:/", leaves port_
        // unset.
        if (!host_delimiter(at(p))) return Failure::kInvalidPort;
        if (any_digit) {
          if (value > 65535) return Failure::kInvalidPort;
          url.port_ = static_cast<int>(value) == default_port ? -1 : static_cast<int>(value);
        }
        state = State::kPathStart;
        --p;
        break;
      }

      case State::kFile:
        set_scheme("file");
        url.host_kind_ = HostKind::kEmpty;
        url.host_.clear();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme_ == "file") {
          copy_host_from(*base);
          path = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            if (!starts_with_windows_drive_letter(rest(p))) {
              shorten_path();
            } else {
              path.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            copy_host_from(*base);
            std::string_view base_drive = first_segment(base->path_);
            if (!starts_with_windows_drive_letter(rest(p)) &&
                is_normalized_windows_drive_letter(base_drive)) {
              path.push_back('/');
              path.append(base_drive);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost: {
        std::ptrdiff_t q = p;
        while (true) {
          int ch = at(q);
          if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') break;
          ++q;
        }
        std::string_view buffer =
            in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(q - p));
        p = q - 1;
        if (is_windows_drive_letter(buffer)) {
          // "file://C:/x" names a drive, not a host: the letter becomes the
          // path's first segment.
          segment_start = static_cast<std::ptrdiff_t>(path.size());
          path.push_back('/');
          path.append(buffer);
          state = State::kPath;
        } else if (buffer.empty()) {
          url.host_kind_ = HostKind::kEmpty;
          url.host_.clear();
          state = State::kPathStart;
        } else {
          ParsedHost host = parse_host(buffer, HostMode::kDomain, url.host_);
          if (host.failure != Failure::kNone) return host.failure;
          url.host_kind_ = host.kind;
          if (url.host_ == "localhost") {
            url.host_kind_ = HostKind::kEmpty;
            url.host_.clear();
          }
          state = State::kPathStart;
        }
        break;
      }

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath: {
        // A segment stays open only after kFileHost found a drive letter. Otherwise each pass
        // opens a new one.
        if (segment_start < 0) {
          segment_start = static_cast<std::ptrdiff_t>(path.size());
          path.push_back('/');
        }
        int ch = at(p);
        while (ch != kEof && ch != '/' && ch != '?' && ch != '#' && !(special && ch == '\\')) {
          append_encoded(path, static_cast<unsigned char>(ch), kPathSet);
          ch = at(++p);
        }
        const bool slash = ch == '/' || ch == '\\';
        const auto start = static_cast<std::size_t>(segment_start);
        std::string_view segment = std::string_view(path).substr(start + 1);
        // ".." drops both itself and the previous segment. Without a following slash, a "/" is
        // kept: "/a/b/.." becomes "/a/", and "/a/b/../c" becomes "/a/c".
        if (is_double_dot_segment(segment)) {
          path.resize(start);
          shorten_path();
          if (!slash) path.push_back('/');
        } else if (is_single_dot_segment(segment)) {
          path.resize(start);
          if (!slash) path.push_back('/');
        } else if (file && start == 0 && is_windows_drive_letter(segment)) {
          path[start + 2] = ':';
        }
        segment_start = -1;
        if (ch == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (ch == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        }
        break;
      }

      case State::kOpaquePath: {
        int ch = at(p);
        while (ch != kEof && ch != '?' && ch != '#') {
          if (ch == ' ') {
            // A space right before the query or fragment would be lost to
            // trimming when the URL is parsed again, so it is encoded.
            int next = at(p + 1);
            path.append(next == '?' || next == '#' ? "%20" : " ");
          } else {
            append_encoded(path, static_cast<unsigned char>(ch), kC0ControlSet);
          }
          ch = at(++p);
        }
        if (ch == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (ch == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        }
        break;
      }

      case State::kQuery: {
        std::size_t end = in.find('#', static_cast<std::size_t>(p));
        if (end == std::string_view::npos) end = in.size();
        append_encoded(*url.query_,
                       in.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)),
                       special ? kSpecialQuerySet : kQuerySet);
        p = static_cast<std::ptrdiff_t>(end);
        if (p < n) {
          url.fragment_.emplace();
          state = State::kFragment;
        }
        break;
      }

      case State::kFragment:
        // The fragment takes the rest of the input in one step, including any further "#".
        if (p < n) {
          append_encoded(*url.fragment_, rest(p), kFragmentSet);
          p = n;
        }
        break;
    }
    // The loop stops once p reaches the end, which happens after one pass at kEof or after the
    // query or fragment consumed the rest.
    if (p >= n) break;
    ++p;
  }
  return Failure::kNone;
}

}  // namespace webshell::url_internal
