#pragma once

#include <filesystem>

#include "webshell/result.h"

namespace webshell::log {

// The user's home directory: $HOME when it is set and not empty, otherwise
// the home directory of the user database entry of the real user.
Result<std::filesystem::path> home_dir();

}  // namespace webshell::log
