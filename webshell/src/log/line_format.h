#pragma once

#include <chrono>
#include <string>

#include "webshell/log.h"

namespace webshell::log {

// The line without its line feed:
// "[YYYY-MM-DD][HH:MM:SS][<target>][<LEVEL>] <message>", the time in UTC,
// whole seconds, no zone designator.
std::string format_line(std::chrono::system_clock::time_point when, const Record& record);

// The record's debugging form, e.g.
// `Record { level: Info, target: "app", message: "hi", file: "a.cpp", line: 3 }`.
std::string record_debug(const Record& record);

// The report written to standard error when an output fails, with its
// trailing line feed.
std::string failure_report(std::string_view line, const Record& record, const Error& error);

}  // namespace webshell::log
