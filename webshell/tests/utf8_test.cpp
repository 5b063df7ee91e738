#include "webshell/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#define U_FFFD "\xEF\xBF\xBD"  // the replacement character, encoded

struct Utf8Case {
  const char* name;
  std::string input;
  std::string expected;
};

class LossyUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(LossyUtf8, ReplacesEachMaximalSubpart) {
  EXPECT_EQ(webshell::lossy_utf8(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, LossyUtf8,
    ::testing::Values(
        Utf8Case{"Empty", "", ""}, Utf8Case{"AsciiWithControls", "ready\r\n\t", "ready\r\n\t"},
        Utf8Case{"WellFormedOfEveryLength", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
                 "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        Utf8Case{"NulIsKept", std::string("a\0b", 3), std::string("a\0b", 3)},
        Utf8Case{"LoneContinuation", "\x80", U_FFFD},
        Utf8Case{"NeverLeadBytes", "\xC0\xC1\xF5\xFF", U_FFFD U_FFFD U_FFFD U_FFFD},
        // Overlong, surrogate and beyond U+10FFFF: the lead byte is a
        // subpart of its own, every following byte another.
        Utf8Case{"OverlongTwoBytes", "\xC0\xAF", U_FFFD U_FFFD},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", U_FFFD U_FFFD U_FFFD},
        Utf8Case{"Surrogate", "\xED\xA0\x80", U_FFFD U_FFFD U_FFFD},
        Utf8Case{"AboveLastCodePoint", "\xF4\x90\x80\x80", U_FFFD U_FFFD U_FFFD U_FFFD},
        // A truncated sequence is one replacement, however much of it came.
        Utf8Case{"TruncatedAtEnd", "ok\xE2\x82", "ok" U_FFFD},
        Utf8Case{"TruncatedBeforeAscii", "\xF0\x9F\x98x", U_FFFD "x"},
        Utf8Case{"TruncatedBeforeNewLead", "\xE2\x82\xC3\xA9", U_FFFD "\xC3\xA9"},
        // The example from the Unicode Standard, chapter 3 (U+FFFD
        // substitution of maximal subparts).
        Utf8Case{"StandardExample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                 "a" U_FFFD U_FFFD U_FFFD "b" U_FFFD "c" U_FFFD U_FFFD "d"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
