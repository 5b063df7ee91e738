/*
 * Writes each line under one mutex to the shared descriptor, with broken pipes suppressed instead
 * of raising SIGPIPE.
 */
#include "log/console_output.h"

#include "log/fd_write.h"

namespace webshell::log {

Result<void> ConsoleOutput::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  return write_all(fd_, text, BrokenPipe::Suppress);
}

}  // namespace webshell::log
