#pragma once

#include <filesystem>

#include "webshell/result.h"

namespace webshell::detail {

// The executable's path as the platform reports it. On Linux that is the
// kernel's own resolved path (no links in it); on macOS the path as invoked.
Result<std::filesystem::path> platform_executable_path();

// Whether the platform's path is already free of links (Linux), so that a
// launcher link such as /usr/bin/<app> still finds the real layout.
extern const bool kPlatformExePathIsResolved;

}  // namespace webshell::detail
