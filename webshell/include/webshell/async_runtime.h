#pragma once

#include <functional>

#include "webshell/result.h"

namespace webshell::async {

// Runs `task` to completion on one of the runtime's worker threads, never on
// the caller's thread. The task is detached: nothing awaits or cancels it, and
// one that is still running when the process exits ends with the process.
//
// The workers are started on the first call. An error means no worker could
// be started; the task is then dropped without running.
//
// A task must not let an exception escape: the worker has nobody to hand it
// to, so the process terminates.
Result<void> spawn(std::function<void()> task);

}  // namespace webshell::async
