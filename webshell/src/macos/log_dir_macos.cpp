/*
 * Puts the log directory at <home>/Library/Logs/<identifier>, passing home_dir errors through
 * unchanged.
 */
#include "log/home_dir.h"
#include "webshell/log_dir.h"

namespace webshell {

Result<std::filesystem::path> user_log_dir(std::string_view identifier) {
  auto home = log::home_dir();
  if (!home) return home.error();
  return home.value() / "Library" / "Logs" / identifier;
}

}  // namespace webshell
