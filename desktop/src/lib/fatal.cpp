#include "fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvra {

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  // Written straight to the descriptor: nothing may sit in a buffer when the
  // process ends, and other threads may still be running.
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<size_t>(n);
  }
  std::fflush(stdout);
  std::_Exit(101);
}

}  // namespace kelvra
