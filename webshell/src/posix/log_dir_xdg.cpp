#include <cstdlib>

#include "log/home_dir.h"
#include "webshell/log_dir.h"

namespace webshell {

Result<std::filesystem::path> user_log_dir(std::string_view identifier) {
  // A relative XDG_STATE_HOME is invalid by the base directory rules and is
  // ignored rather than resolved against whatever the working directory is.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr) {
    std::filesystem::path state_home(state);
    if (state_home.is_absolute()) return state_home / identifier;
  }
  auto home = log::home_dir();
  if (!home) return home.error();
  return home.value() / ".local" / "state" / identifier;
}

}  // namespace webshell
