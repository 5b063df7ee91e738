#pragma once

#include <mutex>
#include <string_view>

#include "webshell/result.h"

namespace webshell::log {

// Writes whole lines to a descriptor the logger does not own (standard
// output in the application, a pipe or file in tests). Each line goes out in
// one locked write loop, so lines from different threads never mix even when
// the kernel accepts only part of a line at a time.
class ConsoleOutput {
 public:
  explicit ConsoleOutput(int fd) : fd_(fd) {}

  // `text` is the line with its line feed.
  Result<void> write(std::string_view text);

 private:
  const int fd_;
  std::mutex mutex_;
};

}  // namespace webshell::log
