#pragma once

#include <string_view>

#include "webshell/result.h"

namespace webshell::log {

// What a broken pipe does to the writing process: the console and standard
// error may be pipes whose reader has gone away, and the default action of
// SIGPIPE would end the process, which logging must never do.
enum class BrokenPipe { Raise, Suppress };

// Writes all of `remaining` to `fd`, retrying on EINTR and partial writes.
// On return `remaining` holds what was not written: empty on success, the
// unwritten tail on failure, so a caller can keep exactly the bytes that are
// still missing. The sidecar's writes to a child's standard input use it too.
Result<void> write_all(int fd, std::string_view& remaining, BrokenPipe broken_pipe);

}  // namespace webshell::log
