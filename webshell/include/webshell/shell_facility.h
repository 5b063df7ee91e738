#pragma once

#include "webshell/app.h"

namespace webshell {

// The sidecar process facility as a component named "shell": page commands
// to open addresses and run sidecars, a page script that opens certain links
// outside the application, and an exit callback that kills the processes
// pages started.
Component shell_facility();

}  // namespace webshell
