/*
 * Installs the file log and registers it with the running application as the component "log". The
 * directory comes from the configured identifier and the file stem from the product name.
 */
#include "logging.h"

#include "webshell/log_dir.h"

namespace kelvra {

webshell::Result<void> register_log(const webshell::AppHandle& app) {
  const auto& config = app.context().config;
  auto dir = webshell::user_log_dir(config.identifier);
  if (!dir) return dir.error();
  webshell::log::FileLogConfig log_config;
  log_config.directory = dir.value();
  log_config.file_stem = config.product_name;
  log_config.max_file_size = kMaxLogFileSize;
  log_config.level = kLogLevel;
  // An install failure is returned as it is, and the component is then never registered.
  if (auto installed = webshell::log::install(log_config); !installed) return installed;
  webshell::Component component;
  component.name = "log";
  return app.register_component(std::move(component));
}

}  // namespace kelvra
