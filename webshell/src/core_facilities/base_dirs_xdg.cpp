// The XDG base directory and user directory rules.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core_facilities/base_dirs.h"
#include "log/home_dir.h"

namespace webshell::detail {
namespace {

namespace fs = std::filesystem;

// A relative value is invalid by the base directory rules and is ignored
// rather than resolved against whatever the working directory is.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

Result<fs::path> base_or_home(const char* variable, const fs::path& below_home) {
  if (auto path = absolute_env(variable)) return *path;
  auto home = log::home_dir();
  if (!home) return home.error();
  return home.value() / below_home;
}

// The value of `XDG_<key>_DIR="..."` in user-dirs.dirs: "$HOME/..." or an
// absolute path, in double quotes with backslash escapes. The last
// assignment wins, as when the shell reads the file.
std::optional<fs::path> user_dirs_entry(const fs::path& file, std::string_view key,
                                        const fs::path& home) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  const std::string prefix = "XDG_" + std::string(key) + "_DIR=\"";
  std::optional<fs::path> found;
  std::string line;
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
    std::string value;
    bool closed = false;
    for (std::size_t i = start + prefix.size(); i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed) continue;
    constexpr std::string_view kHome = "$HOME";
    if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      std::string rest = value.substr(kHome.size());
      found = rest.find_first_not_of('/') == std::string::npos
                  ? home
                  : home / rest.substr(rest.find_first_not_of('/'));
    } else if (value.starts_with('/')) {
      found = fs::path(value);
    }
  }
  return found;
}

Result<fs::path> special_dir(std::string_view key, std::string_view name) {
  auto home = log::home_dir();
  if (!home) return home.error();
  auto config = base_or_home("XDG_CONFIG_HOME", ".config");
  if (!config) return config.error();
  if (auto dir = user_dirs_entry(config.value() / "user-dirs.dirs", key, home.value())) return *dir;
  // Desktops have always had a desktop folder, so it has a default; the
  // others exist only where the user's directory settings name them.
  if (key == "DESKTOP") return home.value() / "Desktop";
  return Error("the " + std::string(name) + " directory is not set (XDG_" + std::string(key) +
               "_DIR)");
}

}  // namespace

Result<fs::path> user_dir(BaseDir dir) {
  switch (dir) {
    case BaseDir::Home:
      return log::home_dir();
    case BaseDir::Config:
      return base_or_home("XDG_CONFIG_HOME", ".config");
    case BaseDir::Data:
    case BaseDir::LocalData:
      return base_or_home("XDG_DATA_HOME", fs::path(".local") / "share");
    case BaseDir::Cache:
      return base_or_home("XDG_CACHE_HOME", ".cache");
    case BaseDir::Executable:
      return base_or_home("XDG_BIN_HOME", fs::path(".local") / "bin");
    case BaseDir::Desktop:
      return special_dir("DESKTOP", "desktop");
    case BaseDir::Document:
      return special_dir("DOCUMENTS", "documents");
    case BaseDir::Download:
      return special_dir("DOWNLOAD", "download");
  }
  return Error("unknown directory");
}

}  // namespace webshell::detail
