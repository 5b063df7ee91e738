#include "url/input_cleanup.h"

namespace webshell::url_internal {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_c0_or_space(unsigned char c) {
  return c <= 0x20;
}
bool is_tab_or_newline(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// The number of bytes of a maximal subpart starting at text[0] that forms
// the beginning of a well-formed sequence, and whether the whole sequence is
// complete. `complete` false with `length` n means n bytes are one error.
struct SequenceScan {
  std::size_t length;
  bool complete;
};

SequenceScan scan_sequence(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t needed;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t i = 1;
  for (; i <= needed; ++i) {
    if (i >= text.size()) return {i, false};
    auto c = static_cast<unsigned char>(text[i]);
    if (c < lower || c > upper) return {i, false};
    lower = 0x80;
    upper = 0xBF;
  }
  return {i, true};
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text) {
  SequenceScan scan = scan_sequence(text);
  return scan.complete ? scan.length : 0;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    SequenceScan scan = scan_sequence(text.substr(i));
    if (!scan.complete) return false;
    i += scan.length;
  }
  return true;
}

void append_utf8_repaired(std::string& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    SequenceScan scan = scan_sequence(text.substr(i));
    if (scan.complete) {
      i += scan.length;
      continue;
    }
    out.append(text.data() + run, i - run);
    out.append(kReplacement);
    i += scan.length;
    run = i;
  }
  out.append(text.data() + run, text.size() - run);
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
    SequenceScan scan = scan_sequence(trimmed.substr(i));
    if (!scan.complete) {
      needs_copy = true;
      break;
    }
    i += scan.length;
  }
  if (!needs_copy) return trimmed;

  // Repair first, then drop tabs and newlines: a dropped byte must not join
  // the halves of a broken sequence into a well-formed one.
  std::string repaired;
  repaired.reserve(trimmed.size() + 8);
  append_utf8_repaired(repaired, trimmed);
  storage.clear();
  storage.reserve(repaired.size());
  for (char c : repaired) {
    if (!is_tab_or_newline(static_cast<unsigned char>(c))) storage.push_back(c);
  }
  return storage;
}

}  // namespace webshell::url_internal
