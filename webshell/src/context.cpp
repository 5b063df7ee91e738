/*
 * Parses and prints versions of the form MAJOR.MINOR.PATCH, with an optional -pre and +build, and
 * looks up bundled assets by path. The three numbers must be plain decimal with no leading zeros.
 */
#include <charconv>
#include <stdexcept>

#include "webshell/context.h"

namespace webshell {

namespace {

std::uint64_t parse_number(std::string_view text) {
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses empty text, non-digits, trailing characters, values beyond 64 bits and leading zeros:
  // "07" throws, while "0" passes.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() ||
      (text.size() > 1 && text[0] == '0')) {
    throw std::invalid_argument("invalid version number `" + std::string(text) + "`");
  }
  return value;
}

}  // namespace

SemVer parse_semver(std::string_view text) {
  SemVer v;
  // The build part is split off first, so a '-' inside it stays there: "1.2.3-rc.1+b-7" gives
  // build "b-7" and pre "rc.1".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  auto dot1 = text.find('.');
  auto dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) {
    throw std::invalid_argument("version needs MAJOR.MINOR.PATCH: `" + std::string(text) + "`");
  }
  v.major = parse_number(text.substr(0, dot1));
  v.minor = parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1));
  v.patch = parse_number(text.substr(dot2 + 1));
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

// A linear scan where the first match wins and nullptr means no asset; the pointer refers into
// `assets` and stays valid only while that vector is not changed.
const Asset* Context::find_asset(std::string_view path) const {
  for (const auto& asset : assets) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace webshell
