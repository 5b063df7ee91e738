#include "webshell/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "platform_exe.h"

namespace fs = std::filesystem;

namespace webshell {

Result<fs::path> canonical_without_links(const fs::path& path) {
  if (!path.is_absolute()) {
    return Error("executable path is not absolute: " + path.string());
  }
  // Walk every prefix of the path, the file itself included: a link anywhere
  // would make the bundle layout (and so the sidecar and resources) point
  // somewhere the link's owner chose.
  fs::path prefix;
  for (const auto& part : path) {
    prefix /= part;
    if (prefix == prefix.root_path()) continue;
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) != 0) {
      return Error::from_errno(errno);
    }
    if (S_ISLNK(st.st_mode)) {
      return Error("path contains a symbolic link: " + prefix.string());
    }
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return Error::from_errno(ec.value());
  return canonical;
}

Result<fs::path> resource_dir_for(const fs::path& exe) {
  fs::path dir = exe.parent_path();
  if (dir.empty() || dir == exe) {
    return Error("current executable path has no parent");
  }
  if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents") {
    std::error_code ec;
    fs::path resources = fs::canonical(dir / ".." / "Resources", ec);
    if (ec) return Error::from_errno(ec.value());
    return resources;
  }
  return dir;
}

Result<fs::path> current_exe() {
  // Determined once: later moves or replacements of the file on disk must not
  // change where this process finds its sidecar and resources.
  static const Result<fs::path> exe = []() -> Result<fs::path> {
    auto raw = detail::platform_executable_path();
    if (!raw) return raw.error();
    if (detail::kPlatformExePathIsResolved) {
      std::error_code ec;
      fs::path canonical = fs::canonical(raw.value(), ec);
      if (ec) return Error::from_errno(ec.value());
      return canonical;
    }
    return canonical_without_links(raw.value());
  }();
  return exe;
}

Result<fs::path> current_exe_dir() {
  auto exe = current_exe();
  if (!exe) return exe.error();
  fs::path dir = exe->parent_path();
  if (dir.empty() || dir == exe.value()) return Error("current executable path has no parent");
  return dir;
}

Result<fs::path> resource_dir() {
  auto exe = current_exe();
  if (!exe) return exe.error();
  return resource_dir_for(exe.value());
}

}  // namespace webshell
