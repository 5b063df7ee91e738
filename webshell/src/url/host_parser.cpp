#include "url/host_parser.h"

#include <array>
#include <cstdint>
#include <optional>

#include "url/idna.h"
#include "url/input_cleanup.h"
#include "url/percent_encoding.h"

namespace webshell::url_internal {

namespace {

using namespace std::string_view_literals;

// Bytes that may not appear in any host.
constexpr EncodeSet kForbiddenHost = EncodeSet().with("\0\t\n\r #/:<>?@[\\]^|"sv);
// Bytes that may not appear in a domain: the above plus all C0 controls,
// "%" and DEL. Bytes above 0x7F never reach the check (the domain is ASCII
// by then), so the C0-control table, which also holds them, serves as base.
constexpr EncodeSet kForbiddenDomain = EncodeSet::c0_control().with("\0\t\n\r #/:<>?@[\\]^|%"sv);

bool is_ascii_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// ---------------------------------------------------------------- IPv6

using Ipv6Pieces = std::array<std::uint16_t, 8>;

bool parse_ipv6(std::string_view input, Ipv6Pieces& address) {
  address.fill(0);
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;

  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return false;
    if (at(p) == ':') {
      if (compress) return false;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<unsigned char>(at(p))) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return false;
      p -= length;
      if (piece_index > 6) return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return false;
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return false;
  }
  return true;
}

void serialize_ipv6(const Ipv6Pieces& address, std::string& out) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  out.clear();
  out.push_back('[');
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out.append(i == 0 ? "::" : ":");
      i += best_length - 1;
      continue;
    }
    static constexpr char kLowerHex[] = "0123456789abcdef";
    char digits[4];
    int count = 0;
    unsigned value = address[i];
    do {
      digits[count++] = kLowerHex[value & 15];
      value >>= 4;
    } while (value != 0);
    while (count > 0) out.push_back(digits[--count]);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// ---------------------------------------------------------------- IPv4

// Values above this are all equally out of range; saturating keeps long
// digit strings from overflowing.
constexpr std::uint64_t kIpv4Saturated = std::uint64_t{1} << 40;

// Parses one dotted part: decimal, "0x" hex or "0" octal. nullopt when the
// part is not a number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : input) {
    auto c = static_cast<unsigned char>(ch);
    int digit = hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    if (radix != 16 && !is_ascii_digit(c)) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    if (value > kIpv4Saturated) value = kIpv4Saturated;
  }
  return value;
}

// Whether the last dotted part of a domain is a number, which makes the
// whole domain an IPv4 address (valid or not).
bool ends_in_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
    if (input.empty()) return false;
  }
  std::size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

bool parse_ipv4(std::string_view input, std::uint32_t& address) {
  if (!input.empty() && input.back() == '.') {
    // A single trailing dot is allowed, as in "1.2.3.4.".
    input.remove_suffix(1);
  }
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = input.find('.', start);
    std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return false;
    std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return false;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return false;
  std::uint64_t value = last;
  for (std::size_t i = 0; i + 1 < count; ++i) value += numbers[i] << (8 * (3 - i));
  address = static_cast<std::uint32_t>(value);
  return true;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  out.clear();
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned octet = (address >> shift) & 0xff;
    if (octet >= 100) out.push_back(static_cast<char>('0' + octet / 100));
    if (octet >= 10) out.push_back(static_cast<char>('0' + octet / 10 % 10));
    out.push_back(static_cast<char>('0' + octet % 10));
    if (shift != 0) out.push_back('.');
  }
}

// ---------------------------------------------------------------- hosts

ParsedHost parse_opaque_host(std::string_view input, std::string& out) {
  for (char c : input) {
    if (kForbiddenHost.contains(static_cast<unsigned char>(c))) {
      return {HostKind::kNone, Failure::kInvalidHostCharacter};
    }
  }
  out.clear();
  append_encoded(out, input, kC0ControlSet);
  return {out.empty() ? HostKind::kEmpty : HostKind::kOpaque, Failure::kNone};
}

ParsedHost parse_domain(std::string_view input, std::string& out) {
  // Percent-decode and lower-case ASCII letters in one pass. Lower-casing
  // before IDNA changes nothing: its mapping lower-cases ASCII letters too.
  out.clear();
  out.reserve(input.size());
  bool ascii = true;
  for (std::size_t i = 0; i < input.size(); ++i) {
    auto c = static_cast<unsigned char>(input[i]);
    if (c == '%' && i + 2 < input.size() &&
        hex_value(static_cast<unsigned char>(input[i + 1])) >= 0 &&
        hex_value(static_cast<unsigned char>(input[i + 2])) >= 0) {
      c = static_cast<unsigned char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                     hex_value(static_cast<unsigned char>(input[i + 2])));
      i += 2;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
    if (c >= 0x80) ascii = false;
    out.push_back(static_cast<char>(c));
  }

  // An all-ASCII domain is only lower-cased, never checked by IDNA: sites
  // live at names such as "xn--8i7caa.famitei.net" whose "xn--" label
  // decodes to text IDNA rejects, and browsers open them all the same.
  if (!ascii) {
    // Decoded bytes that are not UTF-8 read as U+FFFD, which IDNA never
    // allows; fail here rather than rely on how ICU treats such bytes.
    if (!is_valid_utf8(out)) return {HostKind::kNone, Failure::kInvalidDomain};
    std::string decoded = std::move(out);
    if (!domain_to_ascii(decoded, out)) return {HostKind::kNone, Failure::kInvalidDomain};
  }
  if (out.empty()) return {HostKind::kNone, Failure::kMissingHost};
  for (char c : out) {
    if (kForbiddenDomain.contains(static_cast<unsigned char>(c))) {
      return {HostKind::kNone, Failure::kInvalidDomainCharacter};
    }
  }
  if (ends_in_number(out)) {
    std::uint32_t address;
    if (!parse_ipv4(out, address)) return {HostKind::kNone, Failure::kInvalidIpv4};
    serialize_ipv4(address, out);
    return {HostKind::kIpv4, Failure::kNone};
  }
  return {HostKind::kDomain, Failure::kNone};
}

}  // namespace

ParsedHost parse_host(std::string_view input, HostMode mode, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return {HostKind::kNone, Failure::kInvalidIpv6};
    Ipv6Pieces address;
    if (!parse_ipv6(input.substr(1, input.size() - 2), address)) {
      return {HostKind::kNone, Failure::kInvalidIpv6};
    }
    serialize_ipv6(address, out);
    return {HostKind::kIpv6, Failure::kNone};
  }
  if (mode == HostMode::kOpaque) return parse_opaque_host(input, out);
  return parse_domain(input, out);
}

}  // namespace webshell::url_internal
