/*
 * Implements Logger. log drops records that are Off or more verbose than the configured level,
 * formats the line once, writes it to the console and then to the file, and sends any failure or
 * first drop notice to report. report writes to the error descriptor under its own mutex.
 */
#include "log/logger.h"

#include <fmt/format.h>

#include "log/fd_write.h"
#include "log/line_format.h"

namespace webshell::log {

Logger::Logger(Level level, std::unique_ptr<FileOutput> file, ConsoleFds fds, Clock clock)
    : level_(level),
      clock_(std::move(clock)),
      console_(fds.output),
      file_(std::move(file)),
      error_fd_(fds.error) {}

void Logger::log(const Record& record) {
  // A record passes only when its numeric level is at most level_; Off is rejected explicitly.
  if (record.level == Level::Off || static_cast<int>(record.level) > static_cast<int>(level_)) {
    return;
  }
  std::string text = format_line(clock_(), record);
  const std::size_t line_length = text.size();
  text += '\n';
  // The view excludes the appended line feed so reports show the bare line. It points into text
  // and is valid only while text lives.
  const std::string_view line = std::string_view(text).substr(0, line_length);

  if (auto written = console_.write(text); !written) {
    report(failure_report(line, record, written.error()));
  }
  // With no file output the logger writes to the console only.
  if (!file_) return;
  FileWriteOutcome outcome = file_->write(text);
  if (outcome.drop == PendingDrop::Began) {
    report(fmt::format(
        "Error performing logging.\n\tlog file: {}\n\tthe file has not been writable for a "
        "while; the oldest unwritten lines are dropped so that at most {} bytes wait\n",
        file_->path().string(), file_->max_pending_bytes()));
  }
  // One record can produce both the drop notice and a failure report.
  if (!outcome.status) report(failure_report(line, record, outcome.status.error()));
}

void Logger::report(std::string_view text) {
  // Standard error is the last resort: when it fails too there is nowhere
  // left to say so, and logging must neither stop nor wait for it.
  std::lock_guard lock(error_mutex_);
  (void)write_all(error_fd_, text, BrokenPipe::Suppress);
}

}  // namespace webshell::log
