#pragma once

#include "webshell/sidecar.h"

namespace kelvra {

// The output forwarding task: logs every event of the local server's event
// stream (its lines, errors and end) until the stream closes.
void forward_server_output(webshell::sidecar::EventReceiver events);

}  // namespace kelvra
