#include "webshell/access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace webshell {
namespace {

using Outcome = AccessDecision::Outcome;
using Target = AccessDecision::Target;

constexpr std::string_view kLocalPage = "app://localhost/index.html";
constexpr std::string_view kServerPage = "http://127.0.0.1:47831/";
constexpr std::string_view kDeskPage = "https://desk.kelvra.ai/x";

TEST(OriginClassTest, OnlyTheAppSchemeAndHostAreLocal) {
  struct Case {
    std::string_view url;
    OriginClass expected;
  };
  const Case cases[] = {
      {"app://localhost/", OriginClass::Local},
      {"app://localhost/index.html?q=1#top", OriginClass::Local},
      {"app://localhost", OriginClass::Local},
      // The scheme handler serves only app://localhost/, so nothing else
      // under the scheme is the application's own.
      {"app://localhost:8080/", OriginClass::Remote},
      {"app://other/", OriginClass::Remote},
      {"app:localhost", OriginClass::Remote},
      {"http://localhost/", OriginClass::Remote},
      {"http://127.0.0.1:47831/", OriginClass::Remote},
      {"https://desk.kelvra.ai/x", OriginClass::Remote},
      {"about:blank", OriginClass::Remote},
      {"", OriginClass::Remote},
      {"app://[::1/", OriginClass::Remote},
  };
  for (const Case& c : cases) EXPECT_EQ(origin_class(c.url), c.expected) << c.url;
}

TEST(WildcardMatchTest, StarAndQuestionMarkOverTheWholeText) {
  struct Case {
    std::string_view pattern, text;
    bool expected;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "Main", false},
      {"", "", true},
      {"", "x", false},
      {"*", "", true},
      {"**", "abc", true},
      {"a*", "a", true},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"?", "", false},
      {"m*n", "main", true},
      {"*a*b", "xaxxb", true},
      {"a*b", "ab_c", false},
      {"a*b*c", "abxbc", true},
      {"panel-*", "panel-", true},
      {"panel-*", "panel", false},
      {"*.kelvra.ai", "desk.kelvra.ai", true},
      {"*.kelvra.ai", "kelvra.ai", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.expected) << c.pattern << " ~ " << c.text;
  }
}

TEST(UrlPatternMatchTest, MatchesTheParsedAddressPartByPart) {
  struct Case {
    std::string_view pattern, url;
    bool expected;
  };
  constexpr std::string_view kServer = "http://127.0.0.1:47831/*";
  const Case cases[] = {
      {kServer, "http://127.0.0.1:47831/", true},
      {kServer, "http://127.0.0.1:47831", true},
      {kServer, "http://127.0.0.1:47831/app/page?x=1#f", true},
      // The address as the web view reads it, not as it was typed.
      {kServer, "http://0x7f.0.0.1:47831/", true},
      {kServer, "http://127.0.0.1:47832/", false},
      {kServer, "https://127.0.0.1:47831/", false},
      {kServer, "http://127.0.0.1:47831@evil.test/", false},
      {kServer, "http://evil.test/?http://127.0.0.1:47831/", false},
      {kServer, "not an address", false},
      {"https://*.kelvra.ai/*", "https://desk.kelvra.ai/x", true},
      {"https://*.kelvra.ai/*", "https://DESK.Kelvra.AI/", true},
      // A wildcard in the host never reaches into the path.
      {"https://*.kelvra.ai/*", "https://evil.test/.kelvra.ai/", false},
      {"https://*.kelvra.ai/*", "https://desk.kelvra.ai.evil.test/", false},
      {"HTTP://127.0.0.1:47831/*", "http://127.0.0.1:47831/", true},
      {"https://desk.kelvra.ai", "https://desk.kelvra.ai/any/page", true},
      {"https://desk.kelvra.ai/", "https://desk.kelvra.ai/any/page", false},
      {"about:blank", "about:blank", true},
      {"about:*", "http://127.0.0.1:47831/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url_pattern_match(c.pattern, c.url), c.expected) << c.pattern << " ~ " << c.url;
  }
}

AccessEntry local(std::vector<std::string> windows, std::vector<std::string> webviews = {},
                  std::optional<std::uint32_t> scope = std::nullopt) {
  return {OriginClass::Local, "", std::move(windows), std::move(webviews), scope};
}

AccessEntry remote(std::string pattern, std::vector<std::string> windows) {
  return {OriginClass::Remote, std::move(pattern), std::move(windows), {}, std::nullopt};
}

// Small tables with one rule of each kind the decision distinguishes.
AccessRules sample_rules() {
  AccessRules rules;
  rules.allowed["plugin:window|inner_size"] = {local({"main"})};
  rules.allowed["plugin:shell|spawn"] = {local({"main"}, {}, 1), local({"*"}, {}, 2),
                                         local({"other"}, {}, 3)};
  rules.allowed["plugin:shell|open"] = {remote("http://127.0.0.1:47831/*", {"main"})};
  rules.allowed["plugin:event|emit"] = {local({}, {"panel-*"})};
  rules.allowed["plugin:window|title"] = {local({"main", "settings"})};
  rules.denied["plugin:window|title"] = {local({"settings"})};
  rules.scopes[1].allow.push_back({{"name", "binaries/node"}});
  rules.scopes[2].deny.push_back({{"name", "binaries/other"}});
  rules.scopes[3].allow.push_back({{"name", "never"}});
  return rules;
}

TEST(DecideAccessTest, FollowsTheRulesStepByStep) {
  struct Case {
    const char* what;
    std::string_view key, window, webview, url;
    Outcome outcome;
    Target target;
  };
  const Case cases[] = {
      {"local entry, local page", "plugin:window|inner_size", "main", "main", kLocalPage,
       Outcome::Allowed, Target::Facility},
      {"local entry, other window", "plugin:window|inner_size", "other", "other", kLocalPage,
       Outcome::Refused, Target::Facility},
      {"local entry, remote page", "plugin:window|inner_size", "main", "main", kServerPage,
       Outcome::Refused, Target::Facility},
      {"remote entry, fitting page", "plugin:shell|open", "main", "main",
       "http://127.0.0.1:47831/app", Outcome::Allowed, Target::Facility},
      {"remote entry, local page", "plugin:shell|open", "main", "main", kLocalPage,
       Outcome::Refused, Target::Facility},
      {"remote entry, other origin", "plugin:shell|open", "main", "main", kDeskPage,
       Outcome::Refused, Target::Facility},
      {"remote entry, other window", "plugin:shell|open", "other", "other", kServerPage,
       Outcome::Refused, Target::Facility},
      {"web-view pattern", "plugin:event|emit", "main", "panel-1", kLocalPage, Outcome::Allowed,
       Target::Facility},
      {"web-view pattern, other web view", "plugin:event|emit", "main", "main", kLocalPage,
       Outcome::Refused, Target::Facility},
      {"denied for another window", "plugin:window|title", "main", "main", kLocalPage,
       Outcome::Allowed, Target::Facility},
      {"denied for this window", "plugin:window|title", "settings", "settings", kLocalPage,
       Outcome::Refused, Target::Facility},
      {"unknown key", "plugin:window|close", "main", "main", kLocalPage, Outcome::Refused,
       Target::Facility},
      {"app command, local page", "report_js_error", "main", "main", kLocalPage, Outcome::Allowed,
       Target::Application},
      {"app command, any window", "report_js_error", "other", "other", kLocalPage, Outcome::Allowed,
       Target::Application},
      {"app command, local server", "report_js_error", "main", "main", kServerPage,
       Outcome::Refused, Target::Application},
      {"app command, remote desk", "report_js_error", "main", "main", kDeskPage, Outcome::Refused,
       Target::Application},
      {"channel fetch, remote page", kChannelFetchCommand, "other", "other", kDeskPage,
       Outcome::Allowed, Target::Facility},
      {"channel fetch, unparsable page", kChannelFetchCommand, "main", "main",
       "::", Outcome::Allowed, Target::Facility},
  };
  const AccessRules rules = sample_rules();
  for (const Case& c : cases) {
    const AccessDecision decision = decide_access(rules, c.key, c.window, c.webview, c.url);
    EXPECT_EQ(decision.outcome, c.outcome) << c.what;
    EXPECT_EQ(decision.target, c.target) << c.what;
  }
}

TEST(DecideAccessTest, CollectsTheScopesOfEveryMatchingEntry) {
  const AccessDecision decision =
      decide_access(sample_rules(), "plugin:shell|spawn", "main", "main", kLocalPage);
  ASSERT_TRUE(decision.allowed());
  // Entries 1 ("main") and 2 ("*") match; entry 3 is for another window.
  ASSERT_EQ(decision.scopes.size(), 2u);
  const std::vector<nlohmann::json> node = {nlohmann::json{{"name", "binaries/node"}}};
  const std::vector<nlohmann::json> other = {nlohmann::json{{"name", "binaries/other"}}};
  EXPECT_EQ(decision.scopes[0].allow, node);
  EXPECT_TRUE(decision.scopes[0].deny.empty());
  EXPECT_TRUE(decision.scopes[1].allow.empty());
  EXPECT_EQ(decision.scopes[1].deny, other);

  EXPECT_TRUE(decide_access(sample_rules(), "plugin:window|inner_size", "main", "main", kLocalPage)
                  .scopes.empty());
}

TEST(DecideAccessTest, AppPermissionsMakeLocalAppCommandsNeedAnEntry) {
  AccessRules rules = sample_rules();
  rules.app_has_permissions = true;
  EXPECT_FALSE(decide_access(rules, "report_js_error", "main", "main", kLocalPage).allowed());

  rules.allowed["report_js_error"] = {local({"main"}),
                                      remote("http://127.0.0.1:47831/*", {"main"})};
  for (std::string_view url : {kLocalPage, kServerPage}) {
    const AccessDecision decision = decide_access(rules, "report_js_error", "main", "main", url);
    EXPECT_TRUE(decision.allowed()) << url;
    EXPECT_EQ(decision.target, Target::Application) << url;
  }
  EXPECT_FALSE(decide_access(rules, "report_js_error", "main", "main", kDeskPage).allowed());
  EXPECT_FALSE(decide_access(rules, "report_js_error", "other", "other", kLocalPage).allowed());
}

TEST(DecideAccessTest, EmptyTablesAdmitOnlyLocalAppCommandsAndChannelFetch) {
  const AccessRules none;
  EXPECT_FALSE(
      decide_access(none, "plugin:window|inner_size", "main", "main", kLocalPage).allowed());
  EXPECT_TRUE(decide_access(none, "report_js_error", "main", "main", kLocalPage).allowed());
  EXPECT_FALSE(decide_access(none, "report_js_error", "main", "main", kServerPage).allowed());
  EXPECT_TRUE(decide_access(none, kChannelFetchCommand, "main", "main", kServerPage).allowed());
}

TEST(RefusalMessageTest, NamesTheCommandKey) {
  EXPECT_EQ(refusal_message("report_js_error"), "Command report_js_error not allowed by ACL");
  EXPECT_EQ(refusal_message("plugin:window|inner_size"),
            "Command plugin:window|inner_size not allowed by ACL");
}

}  // namespace
}  // namespace webshell
