#pragma once

#include <functional>
#include <string>

#include "webshell/app.h"

namespace webshell {

// The script placed in every page: a click on a link (or anything inside
// one) whose target is "_blank" and whose address starts with http://,
// https://, mailto: or tel: asks the shell to open the address outside.
extern const char* const kLinkOpenerScript;

// The default check of the open command.
inline constexpr const char* kDefaultOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

struct ShellOptions {
  // How an admitted address is opened; the desktop's default handler when
  // empty. Tests put a stand-in here.
  std::function<Result<void>(const std::string& address)> opener;
};

// The sidecar process facility as a component named "shell": page commands
// to open addresses and run sidecars, the link script, and an exit callback
// that kills the processes pages started.
Component shell_facility(ShellOptions options = {});

// Whether `address` passes the facility's open check (configuration
// `plugins.shell.open`: true selects the default pattern, a string is a
// pattern of its own, false or absent refuses everything).
bool open_allowed(const nlohmann::json& open_option, const std::string& address);

}  // namespace webshell
