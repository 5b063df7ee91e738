#pragma once

#include <filesystem>

#include "webshell/result.h"

namespace webshell::detail {

// The user's standard directories whose place differs by platform.
enum class BaseDir {
  Home,
  Config,
  Data,
  LocalData,
  Cache,
  Executable,
  Desktop,
  Document,
  Download
};

// Where the directory is by the platform's rules (XDG base and user
// directories on Linux, the Library folders on macOS). Nothing is created,
// and the directory need not exist.
Result<std::filesystem::path> user_dir(BaseDir dir);

}  // namespace webshell::detail
