#include "webshell/url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using webshell::HostKind;
using webshell::Url;
using Json = nlohmann::json;

Json load_wpt(const std::string& name) {
  const std::string path = std::string(KD_SHARED_DIR) + "/test-data/wpt-url/" + name;
  std::ifstream file(path);
  if (!file) ADD_FAILURE() << "cannot open " << path;
  return Json::parse(file, nullptr, /*allow_exceptions=*/false);
}

// One line per difference, so a failing run lists every case at once.
struct Mismatches {
  std::vector<std::string> lines;

  void add(const Json& test, const std::string& field, const std::string& expected,
           const std::string& actual) {
    std::ostringstream line;
    line << "input " << Json(test["input"]).dump() << " base " << test["base"].dump() << ": "
         << field << " expected " << Json(expected).dump() << " got " << Json(actual).dump();
    lines.push_back(line.str());
  }

  std::string report() const {
    std::ostringstream out;
    out << lines.size() << " mismatches\n";
    for (const auto& line : lines) out << "  " << line << '\n';
    return out.str();
  }
};

TEST(UrlWpt, ParsesEveryCaseOfTheConformanceData) {
  const Json cases = load_wpt("urltestdata.json");
  ASSERT_TRUE(cases.is_array());

  Mismatches mismatches;
  int total = 0, must_fail = 0;
  for (const Json& test : cases) {
    if (!test.is_object()) continue;  // comments
    ++total;
    const std::string input = test["input"];
    const bool expect_failure = test.value("failure", false);
    must_fail += expect_failure;

    // A base that does not parse makes the case a failure case, as in the
    // browser tests where constructing with such a base throws.
    std::optional<Url> base;
    bool base_failed = false;
    if (!test["base"].is_null()) {
      auto parsed_base = Url::parse(test["base"].get<std::string>());
      if (parsed_base.ok()) {
        base = std::move(parsed_base).value();
      } else {
        base_failed = true;
      }
    }
    if (base_failed) {
      if (!expect_failure) mismatches.add(test, "base", "parses", "failure");
      continue;
    }

    auto url = Url::parse(input, base ? &*base : nullptr);
    if (expect_failure) {
      if (url.ok()) mismatches.add(test, "result", "failure", url->href());
      continue;
    }
    if (!url.ok()) {
      mismatches.add(test, "result", test["href"], "failure: " + url.error().message());
      continue;
    }
    const std::pair<const char*, std::string> fields[] = {
        {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
        {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
        {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
        {"hash", url->hash()},
    };
    for (const auto& [field, actual] : fields) {
      const std::string expected = test[field];
      if (actual != expected) mismatches.add(test, field, expected, actual);
    }
    // Some cases leave the origin open (file URLs).
    if (test.contains("origin") && !test["origin"].is_null()) {
      const std::string expected = test["origin"];
      if (url->origin() != expected) mismatches.add(test, "origin", expected, url->origin());
    }
  }
  RecordProperty("cases", total);
  RecordProperty("must_fail", must_fail);
  EXPECT_GT(total, 0);
  EXPECT_TRUE(mismatches.lines.empty())
      << total << " cases, " << must_fail << " must fail; " << mismatches.report();
}

// Serialising and parsing again gives the same URL: what the parser
// accepts, it writes in a form it reads back unchanged.
TEST(UrlWpt, HrefOfEveryParsedCaseReparsesToItself) {
  const Json cases = load_wpt("urltestdata.json");
  std::vector<std::string> unstable;
  for (const Json& test : cases) {
    if (!test.is_object() || test.value("failure", false)) continue;
    std::optional<Url> base;
    if (!test["base"].is_null()) {
      auto parsed_base = Url::parse(test["base"].get<std::string>());
      if (!parsed_base.ok()) continue;
      base = std::move(parsed_base).value();
    }
    auto url = Url::parse(test["input"].get<std::string>(), base ? &*base : nullptr);
    if (!url.ok()) continue;
    auto again = Url::parse(url->href());
    if (!again.ok() || again->href() != url->href()) unstable.push_back(url->href());
  }
  EXPECT_THAT(unstable, testing::IsEmpty());
}

// The query and fragment of a UTF-8 document's link: the query encoding is
// UTF-8, and the fragment is always UTF-8.
TEST(UrlWpt, PercentEncodesQueryAndFragmentAsUtf8) {
  const Json cases = load_wpt("percent-encoding.json");
  ASSERT_TRUE(cases.is_array());
  Mismatches mismatches;
  int checked = 0;
  for (const Json& test : cases) {
    if (!test.is_object() || !test["output"].contains("utf-8")) continue;
    ++checked;
    const std::string input = test["input"];
    const std::string expected = test["output"]["utf-8"];
    auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    if (!url.ok()) {
      mismatches.add(test, "result", "parses", url.error().message());
      continue;
    }
    if (url->search() != "?" + expected)
      mismatches.add(test, "search", "?" + expected, url->search());
    if (url->hash() != "#" + expected) mismatches.add(test, "hash", "#" + expected, url->hash());
  }
  EXPECT_GT(checked, 0);
  EXPECT_TRUE(mismatches.lines.empty()) << mismatches.report();
}

// Ill-formed UTF-8 reads as U+FFFD (EF BF BD), one per maximal ill-formed
// subpart, the way a browser decodes bytes into a string.
struct Utf8Case {
  std::string input;
  std::string href;  // empty: must fail
};

void PrintTo(const Utf8Case& test, std::ostream* out) {
  *out << Json(test.input).dump(-1, ' ', true, Json::error_handler_t::replace);
}

class UrlInvalidUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(UrlInvalidUtf8, ReplacesIllFormedSequences) {
  const Utf8Case& test = GetParam();
  auto url = Url::parse(test.input);
  if (test.href.empty()) {
    EXPECT_FALSE(url.ok()) << url->href();
    return;
  }
  ASSERT_TRUE(url.ok()) << url.error().message();
  EXPECT_EQ(url->href(), test.href);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlInvalidUtf8,
    testing::Values(
        // A lone continuation byte and a byte that never occurs in UTF-8.
        Utf8Case{"https://x/\x80\xFF", "https://x/%EF%BF%BD%EF%BF%BD"},
        // A sequence cut off at the end of the input is one error.
        Utf8Case{"https://x/#\xE2\x82", "https://x/#%EF%BF%BD"},
        // A cut-off sequence followed by ASCII keeps the ASCII.
        Utf8Case{"https://x/?\xE2\x82z", "https://x/?%EF%BF%BDz"},
        // An encoded surrogate and an overlong form: each byte is an error.
        Utf8Case{"https://x/\xED\xA0\x80", "https://x/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        Utf8Case{"https://x/\xC0\xAF", "https://x/%EF%BF%BD%EF%BF%BD"},
        // Above U+10FFFF.
        Utf8Case{"https://x/\xF4\x90\x80\x80", "https://x/%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        // A tab removed from inside a broken sequence must not mend it.
        Utf8Case{"https://x/\xC3\t\xA9", "https://x/%EF%BF%BD%EF%BF%BD"},
        // Userinfo and opaque hosts are percent-encoded like paths.
        Utf8Case{"https://\xFF@x/", "https://%EF%BF%BD@x/"},
        Utf8Case{"sc://\xFF/", "sc://%EF%BF%BD/"},
        // An opaque path.
        Utf8Case{"mailto:\xC3", "mailto:%EF%BF%BD"},
        // A NUL inside the input is data, not the end of the text.
        Utf8Case{std::string("https://x/a\0b", 13), "https://x/a%00b"},
        // U+FFFD is never a valid domain character, raw or percent-encoded.
        Utf8Case{"https://\xFF/", ""}, Utf8Case{"https://x%FF/", ""},
        Utf8Case{"https://\xE2\x82.com/", ""}));

struct ErrorCase {
  std::string input;
  std::string base;  // empty: no base
  std::string description;
};

void PrintTo(const ErrorCase& test, std::ostream* out) {
  *out << Json(test.input).dump(-1, ' ', true, Json::error_handler_t::replace);
}

class UrlErrorDescription : public testing::TestWithParam<ErrorCase> {};

TEST_P(UrlErrorDescription, NamesWhatWasWrong) {
  const ErrorCase& test = GetParam();
  std::optional<Url> base;
  if (!test.base.empty()) {
    auto parsed = Url::parse(test.base);
    ASSERT_TRUE(parsed.ok());
    base = std::move(parsed).value();
  }
  auto url = Url::parse(test.input, base ? &*base : nullptr);
  ASSERT_FALSE(url.ok()) << url->href();
  EXPECT_EQ(url.error().message(), test.description);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlErrorDescription,
    testing::Values(ErrorCase{"example.com/desk", "", "relative URL without a base"},
                    ErrorCase{"", "", "relative URL without a base"},
                    ErrorCase{"x", "mailto:a@b", "relative URL with a cannot-be-a-base base"},
                    ErrorCase{"http://a:65536/", "", "invalid port number"},
                    ErrorCase{"http://a:8o/", "", "invalid port number"},
                    ErrorCase{"http://[::1/", "", "invalid IPv6 address"},
                    ErrorCase{"http://[1:2:3]/", "", "invalid IPv6 address"},
                    ErrorCase{"http://1.2.3.256/", "", "invalid IPv4 address"},
                    ErrorCase{"http://0x100000000/", "", "invalid IPv4 address"},
                    ErrorCase{"http://a<b/", "", "invalid domain character"},
                    ErrorCase{"http://a%25b/", "", "invalid domain character"},
                    ErrorCase{"sc://a b/", "", "invalid host character"},
                    ErrorCase{"http://\xEF\xB7\x90zyx.com/", "",
                              "invalid international domain name"},
                    // A domain with any non-ASCII label is checked as a whole.
                    ErrorCase{"http://\xC3\xA9.xn--a/", "", "invalid international domain name"},
                    ErrorCase{"http://user@/", "", "empty host"},
                    ErrorCase{"https:///", "", "empty host"},
                    ErrorCase{"http://\xC2\xAD/", "", "empty host"}));

// The record behind the getters: the kind of host, which the serialised
// text alone does not tell apart from a domain, and path segments.
TEST(UrlRecord, TellsHostKindsApart) {
  const std::pair<const char*, HostKind> cases[] = {
      {"http://example.com/", HostKind::kDomain},
      {"http://0x7f.1/", HostKind::kIpv4},
      {"http://[::1]/", HostKind::kIpv6},
      {"sc://Host/", HostKind::kOpaque},
      {"file:///etc", HostKind::kEmpty},
      {"sc:///x", HostKind::kEmpty},
      {"mailto:a@b", HostKind::kNone},
      {"sc:/x", HostKind::kNone},
  };
  for (const auto& [input, kind] : cases) {
    auto url = Url::parse(input);
    ASSERT_TRUE(url.ok()) << input;
    EXPECT_EQ(url->host_kind(), kind) << input;
  }
}

TEST(UrlRecord, SplitsPathIntoSegmentsUnlessOpaque) {
  auto list = Url::parse("http://a/b//c/%2F/");
  ASSERT_TRUE(list.ok());
  EXPECT_FALSE(list->has_opaque_path());
  EXPECT_THAT(list->path_segments(), testing::ElementsAre("b", "", "c", "%2F", ""));

  auto opaque = Url::parse("mailto:a/b@c");
  ASSERT_TRUE(opaque.ok());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_THAT(opaque->path_segments(), testing::IsEmpty());
  EXPECT_EQ(opaque->pathname(), "a/b@c");
}

TEST(UrlRecord, KeepsAnEmptyQueryApartFromNone) {
  auto empty = Url::parse("http://a/?#");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->href(), "http://a/?#");

  auto none = Url::parse("http://a/");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->query(), std::nullopt);
  EXPECT_EQ(none->fragment(), std::nullopt);
}

TEST(UrlRecord, DropsDefaultPortsOnly) {
  auto https = Url::parse("https://a:443/");
  ASSERT_TRUE(https.ok());
  EXPECT_EQ(https->port_number(), std::nullopt);
  auto other = Url::parse("https://a:80/");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->port_number(), 80);
  EXPECT_EQ(other->origin(), "https://a:80");
}

}  // namespace
