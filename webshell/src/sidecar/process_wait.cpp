#include "process_wait.h"

#include <sys/wait.h>

#include <cerrno>

namespace webshell::sidecar::detail {

TerminatedPayload terminated_from_wait_status(int status) {
  TerminatedPayload payload;
  if (WIFEXITED(status)) payload.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) payload.signal = WTERMSIG(status);
  return payload;
}

Result<TerminatedPayload> wait_for_exit(ChildState& child) {
  // Wait without reaping first: the ended process stays a zombie, so its id
  // cannot be reused while Child::kill() may still be looking at it. The
  // reaping itself then happens under the lock that kill() takes.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    // Whoever took the process from us (for instance SIGCHLD set to
    // SIG_IGN) may let its id be reused: stop signalling it.
    std::lock_guard lock(child.mutex);
    child.reaped = true;
    return Error::from_errno(err);
  }
  std::lock_guard lock(child.mutex);
  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  child.reaped = true;
  if (reaped < 0) return Error::from_errno(errno);
  return terminated_from_wait_status(status);
}

}  // namespace webshell::sidecar::detail
