#pragma once

#include <sys/types.h>

#include <mutex>

#include "webshell/unique_fd.h"

namespace webshell::sidecar::detail {

// The process as shared between its Child handle and the thread that waits
// for it. `reaped` is set, under `mutex`, in the same step that reaps the
// process: from then on its id may name an unrelated process and must not
// be signalled.
struct ChildState {
  explicit ChildState(pid_t p) : pid(p) {}

  const pid_t pid;
  std::mutex mutex;
  bool reaped = false;
};

// This process's end of the child's standard input.
struct StdinPipe {
  UniqueFd fd;
};

}  // namespace webshell::sidecar::detail
