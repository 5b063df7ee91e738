#pragma once

#include <filesystem>

#include "webshell/result.h"

namespace webshell {

// The running executable's canonical path, determined once per process.
// Fails when the platform reports the path as invoked and a directory on it
// (or the file itself) is a symbolic link.
Result<std::filesystem::path> current_exe();

// The directory holding the running executable.
Result<std::filesystem::path> current_exe_dir();

// The application's resource directory: inside a macOS bundle
// (<App>.app/Contents/MacOS/<exe>) the bundle's Contents/Resources, otherwise
// the executable's own directory.
Result<std::filesystem::path> resource_dir();

// The pure parts of the above, for tests and for other platforms' callers.

// Refuses a path with a symbolic link in it or above it, then returns its
// canonical form.
Result<std::filesystem::path> canonical_without_links(const std::filesystem::path& path);

// The resource directory for a given canonical executable path.
Result<std::filesystem::path> resource_dir_for(const std::filesystem::path& exe);

}  // namespace webshell
