#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "os_pipes.h"

namespace webshell::sidecar::detail {

namespace {

Result<void> set_fd_flag(int fd, int cmd, int value) {
  if (::fcntl(fd, cmd, value) != 0) return Error::from_errno(errno);
  return ok_result();
}

}  // namespace

Result<Pipe> open_cloexec_pipe() {
  // macOS has no pipe2. The short window before FD_CLOEXEC is set does not
  // leak into our own children: platform_spawn_flags() makes posix_spawn
  // close everything that is not handed over explicitly.
  int fds[2];
  if (::pipe(fds) != 0) return Error::from_errno(errno);
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (int fd : {fds[0], fds[1]}) {
    if (auto r = set_fd_flag(fd, F_SETFD, FD_CLOEXEC); !r) return r.error();
  }
  return pipe;
}

short platform_spawn_flags() {
  return POSIX_SPAWN_CLOEXEC_DEFAULT;
}

Result<void> write_all_without_sigpipe(int fd, std::string_view bytes) {
  // A write to a pipe without a reader then fails with EPIPE instead of
  // raising SIGPIPE, which would end this process. Set here rather than at
  // creation because only our own write ends want it, never a child's.
  if (auto r = set_fd_flag(fd, F_SETNOSIGPIPE, 1); !r) return r.error();
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok_result();
}

}  // namespace webshell::sidecar::detail
