#pragma once

#include "process_start.h"
#include "webshell/result.h"
#include "webshell/sidecar.h"

namespace webshell::sidecar::detail {

// Starts the three threads that turn a started process into its event
// stream: one reader per output stream, in line mode, and one that waits
// for the process and sends Terminated once it has ended and both readers
// are done. Should a thread fail to start, the process is killed and reaped
// so that nothing is left running unsupervised.
Result<Spawned> start_event_stream(StartedProcess process);

}  // namespace webshell::sidecar::detail
