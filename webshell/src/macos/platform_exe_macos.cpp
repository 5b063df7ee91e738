#include <mach-o/dyld.h>

#include <cstdint>
#include <string>

#include "platform_exe.h"

namespace webshell::detail {

// macOS reports the path as the executable was invoked, links included, so
// the caller checks every component for links before trusting it.
const bool kPlatformExePathIsResolved = false;

Result<std::filesystem::path> platform_executable_path() {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) {
    return Error("executable path does not fit its buffer");
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return std::filesystem::path(buf);
}

}  // namespace webshell::detail
