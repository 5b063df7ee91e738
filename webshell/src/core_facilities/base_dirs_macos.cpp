// The standard folders of a macOS user.
#include "core_facilities/base_dirs.h"
#include "log/home_dir.h"

namespace webshell::detail {

// Each directory is derived from the home directory, whose error is passed on. Config, Data and
// LocalData share one folder, and Executable always fails.
Result<std::filesystem::path> user_dir(BaseDir dir) {
  auto home = log::home_dir();
  if (!home) return home.error();
  const std::filesystem::path& h = home.value();
  switch (dir) {
    case BaseDir::Home:
      return h;
    case BaseDir::Config:
    case BaseDir::Data:
    case BaseDir::LocalData:
      return h / "Library" / "Application Support";
    case BaseDir::Cache:
      return h / "Library" / "Caches";
    case BaseDir::Executable:
      return Error("there is no executable directory on this platform");
    case BaseDir::Desktop:
      return h / "Desktop";
    case BaseDir::Document:
      return h / "Documents";
    case BaseDir::Download:
      return h / "Downloads";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to BaseDir.
  return Error("unknown directory");
}

}  // namespace webshell::detail
