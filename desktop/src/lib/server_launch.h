#pragma once

#include "webshell/app.h"

namespace kelvra {

// The setup hook: registers the log, writes the boot lines and launches the
// local server, leaving every wait to threads and a task of its own.
webshell::Result<void> setup_desktop(const webshell::AppHandle& app);

}  // namespace kelvra
