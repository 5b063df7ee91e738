#pragma once

#include "child_state.h"
#include "webshell/result.h"
#include "webshell/sidecar.h"

namespace webshell::sidecar::detail {

// Blocks until the process has ended, then reaps it and reports how it
// ended. Interruptions by signals are retried.
Result<TerminatedPayload> wait_for_exit(ChildState& child);

// The termination record for a status from waitpid.
TerminatedPayload terminated_from_wait_status(int status);

}  // namespace webshell::sidecar::detail
