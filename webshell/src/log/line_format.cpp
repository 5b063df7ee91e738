/*
 * Builds log text. format_line gives the UTC-stamped line, record_debug gives the quoted debugging
 * form of a Record, and failure_report combines a line, that form and an error message for
 * standard error. level_debug_name supplies the mixed-case names of the debugging form, while
 * level_name supplies the upper-case names used in lines.
 */
#include "log/line_format.h"

#include <fmt/format.h>

#include <ctime>

namespace webshell::log {

namespace {

std::string_view level_debug_name(Level level) {
  switch (level) {
    case Level::Off:
      return "Off";
    case Level::Error:
      return "Error";
    case Level::Warn:
      return "Warn";
    case Level::Info:
      return "Info";
    case Level::Debug:
      return "Debug";
    case Level::Trace:
      return "Trace";
  }
  return "Unknown";
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point when, const Record& record) {
  // Floor to whole seconds so that a moment just before the epoch is not
  // rounded up into the next second.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions; a tm_mon of 0 prints as "01".
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                     record.target, level_name(record.level), record.message);
}

std::string record_debug(const Record& record) {
  // Doubled braces print literal braces. {:?} is fmt's debug presentation, which quotes and
  // escapes the strings. A null file pointer prints as an empty quoted string.
  return fmt::format("Record {{ level: {}, target: {:?}, message: {:?}, file: {:?}, line: {} }}",
                     level_debug_name(record.level), record.target, record.message,
                     std::string_view(record.file ? record.file : ""), record.line);
}

std::string failure_report(std::string_view line, const Record& record, const Error& error) {
  return fmt::format(
      "Error performing logging.\n\tattempted to log: {}\n\trecord: {}\n\tlogging error: {}\n",
      line, record_debug(record), error.message());
}

}  // namespace webshell::log
