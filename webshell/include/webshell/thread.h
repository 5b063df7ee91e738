#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "webshell/result.h"

namespace webshell {

// Runs `body` on a new thread with the given stack size and name, and waits
// for it to end. Fails only when the operating system refuses the thread.
Result<void> run_on_thread_and_join(std::string name, std::size_t stack_size,
                                    std::function<void()> body);

// Names the calling thread (truncated to what the platform allows).
void set_current_thread_name(const std::string& name);

}  // namespace webshell
