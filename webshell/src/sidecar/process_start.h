#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "webshell/result.h"
#include "webshell/sidecar.h"
#include "webshell/unique_fd.h"

namespace webshell::sidecar::detail {

// A process just started, with this process's ends of its three standard
// streams. All three are close-on-exec, so later children never inherit
// them; in particular the process sees end of input as soon as stdin_write
// is closed.
struct StartedProcess {
  pid_t pid = -1;
  UniqueFd stdin_write;
  UniqueFd stdout_read;
  UniqueFd stderr_read;
};

// Starts the command's program directly (no shell) with its standard
// streams on pipes. Failures to find the program or to enter the working
// directory are reported as errors, not as a child that exits at once.
Result<StartedProcess> start_process(const Command& command);

// The parent's environment with the command's variables set in order, each
// replacing an inherited variable of the same name.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace webshell::sidecar::detail
