#pragma once

#include <filesystem>
#include <string_view>

#include "webshell/result.h"

namespace webshell {

// The directory where the application named `identifier` keeps its logs:
// on Linux $XDG_STATE_HOME/<identifier> when that variable holds an absolute
// path, else ~/.local/state/<identifier>; on macOS ~/Library/Logs/<identifier>.
// Fails with "home directory not found" when the home directory is needed and
// cannot be determined. Nothing is created.
Result<std::filesystem::path> user_log_dir(std::string_view identifier);

}  // namespace webshell
