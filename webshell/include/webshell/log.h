#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "webshell/result.h"

namespace webshell::log {

// Most to least severe; Off admits nothing.
enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(Level level);

namespace detail {
extern std::atomic<int> g_max_level;
}

// The process-wide maximum level: Off until a logger is installed.
inline Level max_level() {
  return static_cast<Level>(detail::g_max_level.load(std::memory_order_relaxed));
}

// The one comparison a writer makes before building a record.
inline bool enabled(Level level) {
  return level != Level::Off &&
         static_cast<int>(level) <= detail::g_max_level.load(std::memory_order_relaxed);
}

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
  const char* file;
  int line;
};

// Hands a record to the installed logger; without one it is dropped.
void write(const Record& record);

// Settings of the file-backed logger.
struct FileLogConfig {
  std::filesystem::path directory;  // created with missing parents
  std::string file_stem;            // the file is <directory>/<file_stem>.log
  std::uint64_t max_file_size = 40000;
  Level level = Level::Info;
};

// Installs the process-wide logger writing to standard output, then the log
// file. Fails with the OS error when the directory or file cannot be made, and
// with "attempted to set a logger after the logging system was already
// initialized" when a logger is already installed.
Result<void> install(const FileLogConfig& config);

}  // namespace webshell::log

// Logs with `target` when `level` is admitted; the arguments are not
// formatted otherwise.
#define WS_LOG(level, target, ...)                                                      \
  do {                                                                                  \
    if (::webshell::log::enabled(level)) {                                              \
      const std::string ws_log_message_ = fmt::format(__VA_ARGS__);                     \
      ::webshell::log::write({(level), (target), ws_log_message_, __FILE__, __LINE__}); \
    }                                                                                   \
  } while (0)
