#pragma once

namespace kelvra {

// Assembles the application and runs it on the calling (main) thread. Does
// not return while the application runs; fatal failures end the process
// with status 101.
void run();

}  // namespace kelvra
