/*
 * Gets the executable path by reading the /proc/self/exe link, doubling the buffer until the
 * target fits.
 */
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform_exe.h"

namespace webshell::detail {

const bool kPlatformExePathIsResolved = true;

Result<std::filesystem::path> platform_executable_path() {
  std::string buf(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Error::from_errno(errno);
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // whole buffer may be cut short. Only n < size is accepted.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace webshell::detail
