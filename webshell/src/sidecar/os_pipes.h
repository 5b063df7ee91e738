#pragma once

#include <string_view>

#include "webshell/result.h"
#include "webshell/unique_fd.h"

// What differs between Linux and macOS when pipes are handed to a child
// process. CMake picks os_pipes_linux.cpp or os_pipes_macos.cpp.
namespace webshell::sidecar::detail {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// A pipe whose two ends are close-on-exec, so that no child started by any
// thread of this process inherits them unless they are handed over on
// purpose.
Result<Pipe> open_cloexec_pipe();

// Extra posix_spawn flags this platform needs for the handover.
short platform_spawn_flags();

// Writes every byte to a pipe, retrying after interruptions and blocking
// while the pipe is full. A pipe without a reader gives EPIPE as an error;
// SIGPIPE is never delivered to this process, which would end it.
Result<void> write_all_without_sigpipe(int fd, std::string_view bytes);

}  // namespace webshell::sidecar::detail
