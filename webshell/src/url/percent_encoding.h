#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace webshell::url_internal {

// A set of bytes to percent-encode. Every byte of a multi-byte UTF-8
// sequence is at or above 0x80 and therefore in every set, so encoding a
// UTF-8 string byte by byte gives the same result as encoding it code point
// by code point.
class EncodeSet {
 public:
  constexpr bool contains(unsigned char c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }

  constexpr EncodeSet with(std::string_view extra) const {
    EncodeSet out = *this;
    for (char c : extra) {
      auto u = static_cast<unsigned char>(c);
      out.bits_[u >> 6] |= std::uint64_t{1} << (u & 63);
    }
    return out;
  }

  static constexpr EncodeSet c0_control() {
    EncodeSet set;
    for (unsigned c = 0; c < 256; ++c) {
      if (c < 0x20 || c > 0x7e) set.bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
    return set;
  }

 private:
  std::array<std::uint64_t, 4> bits_{};
};

inline constexpr EncodeSet kC0ControlSet = EncodeSet::c0_control();
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr EncodeSet kPathSet = kQuerySet.with("?^`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]|");

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

inline void append_encoded(std::string& out, unsigned char c, const EncodeSet& set) {
  if (set.contains(c)) {
    const char triplet[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15]};
    out.append(triplet, 3);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// Appends `text` to `out`, copying runs that need no encoding in one go.
inline void append_encoded(std::string& out, std::string_view text, const EncodeSet& set) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (set.contains(c)) {
      out.append(text.data() + run, i - run);
      const char triplet[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15]};
      out.append(triplet, 3);
      run = i + 1;
    }
  }
  out.append(text.data() + run, text.size() - run);
}

// The value of an ASCII hex digit, or -1.
constexpr int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace webshell::url_internal
