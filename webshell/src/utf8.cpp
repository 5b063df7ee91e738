#include "webshell/utf8.h"

#include <cstddef>
#include <cstdint>

namespace webshell {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadByte {
  std::size_t length;  // bytes in the whole sequence; 0 when not a lead byte
  std::uint8_t second_min;
  std::uint8_t second_max;
};

// The well-formed sequences of Unicode Table 3-7: the second byte's range
// depends on the lead byte (ruling out overlong forms, surrogates and code
// points above U+10FFFF); every further byte is 80..BF.
LeadByte classify(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool in_range(std::uint8_t byte, std::uint8_t min, std::uint8_t max) {
  return byte >= min && byte <= max;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    const LeadByte kind = classify(lead);
    if (kind.length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Count how much of the sequence is well formed so far.
    std::size_t valid = 1;
    while (valid < kind.length && i + valid < bytes.size()) {
      const auto byte = static_cast<std::uint8_t>(bytes[i + valid]);
      const bool ok = valid == 1 ? in_range(byte, kind.second_min, kind.second_max)
                                 : in_range(byte, 0x80, 0xBF);
      if (!ok) break;
      ++valid;
    }
    if (valid == kind.length) {
      out.append(bytes.substr(i, valid));
    } else {
      // The well-formed prefix is one maximal subpart; the byte that broke
      // it starts afresh.
      out += kReplacement;
    }
    i += valid;
  }
  return out;
}

}  // namespace webshell
