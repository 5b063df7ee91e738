#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace webshell {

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

}  // namespace webshell
