#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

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

namespace {

// Blocks SIGPIPE on the calling thread for its lifetime. A write to a pipe
// without a reader then leaves the signal pending on this thread instead of
// ending the process; consume_pending() takes it back out so that it is not
// delivered once the mask is restored.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    // A SIGPIPE that was already pending belongs to someone else; leave it.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
  }
  ~SigpipeBlock() { ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr); }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  void consume_pending() {
    if (was_pending_) return;
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_set_, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }

 private:
  sigset_t pipe_set_;
  sigset_t old_mask_;
  bool was_pending_ = false;
};

}  // namespace

Result<void> write_all_without_sigpipe(int fd, std::string_view bytes) {
  SigpipeBlock block;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      int err = errno;
      if (err == EINTR) continue;
      if (err == EPIPE) block.consume_pending();
      return Error::from_errno(err);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok_result();
}

}  // namespace webshell::sidecar::detail
