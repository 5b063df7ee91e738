#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "log/fd_write.h"
#include "os_pipes.h"

namespace webshell::sidecar::detail {

Result<Pipe> open_cloexec_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error::from_errno(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

short platform_spawn_flags() {
  return 0;
}

Result<void> write_all_without_sigpipe(int fd, std::string_view bytes) {
  // The log's console writer already has to survive a reader that went away,
  // with the same rules for EINTR, partial writes and a SIGPIPE raised by
  // someone else; one implementation keeps the two from drifting apart.
  return log::write_all(fd, bytes, log::BrokenPipe::Suppress);
}

}  // namespace webshell::sidecar::detail
