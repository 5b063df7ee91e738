#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// The scheme and host under which the shell serves the embedded files. Pages
// shown under them are the application's own, which is what makes them local.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "localhost";

// Facility commands are named "plugin:<facility>|<command>"; anything else is
// one of the application's own commands.
inline constexpr std::string_view kFacilityCommandPrefix = "plugin:";

// The shell's internal command through which pages fetch channel data. Every
// page may call it, because the data it hands out was already pushed to that
// page by a call that passed the rules.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

// Where the calling page comes from, decided from its current address.
enum class OriginClass { Local, Remote };

// One rule for a command key: who may call it, and with which scope.
struct AccessEntry {
  OriginClass origin = OriginClass::Local;
  std::string remote_url_pattern;     // Remote entries only
  std::vector<std::string> windows;   // wildcard patterns on the window label
  std::vector<std::string> webviews;  // wildcard patterns on the web view label
  std::optional<std::uint32_t> scope_id;
};

struct CommandScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// The compiled access tables. Empty tables admit no facility command.
struct AccessRules {
  std::map<std::string, std::vector<AccessEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<AccessEntry>, std::less<>> denied;
  std::map<std::uint32_t, CommandScope> scopes;
  // Whether the application defines permissions for its own commands.
  bool app_has_permissions = false;
};

// Local for an address under the app scheme and host (no port), remote for
// every other address, including one that does not parse.
OriginClass origin_class(std::string_view page_url);

// Glob match of the whole text: `*` stands for any run of bytes (also none),
// `?` for exactly one byte; every other byte stands for itself.
bool wildcard_match(std::string_view pattern, std::string_view text);

// Whether a page address fits a remote entry's address pattern. The pattern
// reads like an address with wildcards ("https://*.example.com/*"); its
// scheme, its host and port, and the rest are matched against the same parts
// of the parsed address separately, so a wildcard in the host can never
// reach into the path ("https://evil.test/.example.com/" does not fit the
// pattern above). An address that does not parse fits no pattern.
bool url_pattern_match(std::string_view pattern, std::string_view page_url);

// The answer for one page call.
struct AccessDecision {
  enum class Outcome { Allowed, Refused };
  // Who gets an allowed call: the facility named in the key (or the shell
  // itself for its internal commands), or the application's dispatcher.
  enum class Target { Facility, Application };

  Outcome outcome = Outcome::Refused;
  Target target = Target::Facility;
  // The scopes of the entries that let the call through, in table order.
  std::vector<CommandScope> scopes;

  bool allowed() const { return outcome == Outcome::Allowed; }
};

// Decides whether the page at `page_url`, shown in the web view
// `webview_label` of the window `window_label`, may run `command_key`.
AccessDecision decide_access(const AccessRules& rules, std::string_view command_key,
                             std::string_view window_label, std::string_view webview_label,
                             std::string_view page_url);

// The text with which a refused call's pending result is rejected.
std::string refusal_message(std::string_view command_key);

}  // namespace webshell
