/*
 * Holds the process-wide logger. install creates the file output and the Logger and publishes them
 * once through a compare-exchange; after that, write forwards each record to the published logger.
 * Before install, write does nothing. level_name maps levels to the upper-case names used in log
 * lines.
 */
#include "webshell/log.h"

#include <memory>

#include "log/file_output.h"
#include "log/logger.h"

namespace webshell::log {

namespace detail {
// Stored as an int and starting at Off. install raises it to the configured level only after the
// logger is published.
std::atomic<int> g_max_level{static_cast<int>(Level::Off)};
}  // namespace detail

namespace {

// Never destroyed: any thread may write a record until the process ends,
// even while static objects are being torn down.
std::atomic<Logger*> g_logger{nullptr};

constexpr std::string_view kAlreadyInstalled =
    "attempted to set a logger after the logging system was already initialized";

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Off:
      return "OFF";
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "UNKNOWN";
}

void write(const Record& record) {
  // The acquire load pairs with the acq_rel exchange in install, so a thread that sees the pointer
  // also sees the fully built logger.
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->log(record);
}

Result<void> install(const FileLogConfig& config) {
  // This early check avoids creating or rotating the log file when a logger already exists. The
  // exchange below still settles a race between two installers.
  if (g_logger.load(std::memory_order_acquire) != nullptr) {
    return Error(std::string(kAlreadyInstalled));
  }
  auto file = FileOutput::create(config.directory, config.file_stem, config.max_file_size);
  if (!file) return file.error();
  auto logger = std::make_unique<Logger>(config.level, std::move(file).value());
  Logger* expected = nullptr;
  // If another thread published first, the exchange fails and the unique_ptr deletes this unused
  // logger on return.
  if (!g_logger.compare_exchange_strong(expected, logger.get(), std::memory_order_acq_rel)) {
    return Error(std::string(kAlreadyInstalled));
  }
  logger.release();
  detail::g_max_level.store(static_cast<int>(config.level), std::memory_order_release);
  return ok_result();
}

}  // namespace webshell::log
