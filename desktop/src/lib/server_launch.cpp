#include "server_launch.h"

#include <filesystem>
#include <system_error>

#include "fatal.h"
#include "log_target.h"
#include "logging.h"
#include "server_contract.h"
#include "webshell/utf8.h"

namespace kelvra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMainWindowLabel = "main";

// Paths as text, with invalid UTF-8 replaced.
std::string display(const fs::path& path) { return webshell::lossy_utf8(path.native()); }

bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

webshell::Result<void> setup_desktop(const webshell::AppHandle& app) {
  if (auto registered = register_log(app); !registered) return registered;

  auto resource_dir = app.resource_dir();
  if (!resource_dir) fatal("failed to resolve resource_dir: " + resource_dir.error().debug());
  const fs::path server_dir = resource_dir.value() / kServerDirName;
  const fs::path server_script = server_dir / kServerScriptName;

  if (webshell::log::enabled(webshell::log::Level::Info)) {
    KD_LOG(Info, "[boot] platform=desktop product=KELVRA");
    KD_LOG(Info, "[boot] resource_dir={}", display(resource_dir.value()));
    KD_LOG(Info, "[boot] server_dir={}", display(server_dir));
    KD_LOG(Info, "[boot] server_entry exists={}", names_regular_file(server_script));
  }

  auto window = app.get_window(kMainWindowLabel);
  if (!window) fatal("main window must exist");

  return {};
}

}  // namespace kelvra
