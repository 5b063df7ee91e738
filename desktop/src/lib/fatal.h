#pragma once

#include <string_view>

namespace kelvra {

// Ends the process after a failure the application cannot start without:
// the message goes to standard error at once, the status is 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace kelvra
