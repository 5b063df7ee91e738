/*
 * Finds the home directory from HOME, falling back to the password database entry of getuid. On
 * ERANGE the lookup retries with a doubled buffer.
 */
#include "log/home_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace webshell::log {

Result<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 when no size is suggested, so 4096 is used instead.
  std::vector<char> buf(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int err = ::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found);
    // The buffer doubles only while it is under 1 MiB; an ERANGE past that is returned as an
    // error.
    if (err == ERANGE && buf.size() < (std::size_t{1} << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (err != 0) return Error::from_errno(err);
    // A null result with err 0 means the database has no entry for this uid.
    if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
      return Error("home directory not found");
    }
    return std::filesystem::path(found->pw_dir);
  }
}

}  // namespace webshell::log
