#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "log/console_output.h"
#include "log/file_output.h"
#include "webshell/log.h"

namespace webshell::log {

// The descriptors a logger writes to besides its file. It does not own them.
struct ConsoleFds {
  int output = STDOUT_FILENO;
  int error = STDERR_FILENO;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Filters a record by level, formats its line once and writes the same text
// to the console, then to the log file. Each output has its own lock; none
// spans both. A failing output is reported on the error descriptor and never
// to the writer of the record.
class Logger {
 public:
  Logger(Level level, std::unique_ptr<FileOutput> file, ConsoleFds fds = {},
         Clock clock = &std::chrono::system_clock::now);

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  Level level() const { return level_; }
  void log(const Record& record);

 private:
  void report(std::string_view text);

  const Level level_;
  const Clock clock_;
  ConsoleOutput console_;
  std::unique_ptr<FileOutput> file_;
  const int error_fd_;
  std::mutex error_mutex_;
};

}  // namespace webshell::log
