#include "url/input_cleanup.h"

#include "webshell/utf8.h"

namespace webshell::url_internal {

namespace {

bool is_c0_or_space(unsigned char c) {
  return c <= 0x20;
}
bool is_tab_or_newline(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// The length of the well-formed sequence at the start of `text`, whose lead
// byte is at or above 0x80, or 0 when it is ill-formed. Only detection lives
// here; lossy_utf8 does the replacing.
std::size_t sequence_length(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < lower || c > upper) return 0;
    lower = 0x80;
    upper = 0xBF;
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = sequence_length(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string_view clean_input(std::string_view input, std::string& storage) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && is_c0_or_space(static_cast<unsigned char>(input[begin]))) ++begin;
  while (end > begin && is_c0_or_space(static_cast<unsigned char>(input[end - 1]))) --end;
  std::string_view trimmed = input.substr(begin, end - begin);

  bool needs_copy = false;
  for (std::size_t i = 0; i < trimmed.size();) {
    auto c = static_cast<unsigned char>(trimmed[i]);
    if (c < 0x80) {
      if (is_tab_or_newline(c)) {
        needs_copy = true;
        break;
      }
      ++i;
      continue;
    }
    std::size_t length = sequence_length(trimmed.substr(i));
    if (length == 0) {
      needs_copy = true;
      break;
    }
    i += length;
  }
  if (!needs_copy) return trimmed;

  // Repair first, then drop tabs and newlines: a dropped byte must not join
  // the halves of a broken sequence into a well-formed one.
  const std::string repaired = lossy_utf8(trimmed);
  storage.clear();
  storage.reserve(repaired.size());
  for (char c : repaired) {
    if (!is_tab_or_newline(static_cast<unsigned char>(c))) storage.push_back(c);
  }
  return storage;
}

}  // namespace webshell::url_internal
