#include "log/fd_write.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace webshell::log {

namespace {

Result<void> write_loop(int fd, std::string_view& remaining) {
  while (!remaining.empty()) {
    const ssize_t n = ::write(fd, remaining.data(), remaining.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) return Error::from_errno(EIO);
    remaining.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_result();
}

// Blocks SIGPIPE in the calling thread for the duration of a write and
// swallows the signal the write raised, leaving the process-wide disposition
// (and any SIGPIPE already pending for other reasons) untouched.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0) already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  void consume_raised_signal() {
    if (already_pending_) return;
    const timespec no_wait{};
    while (sigtimedwait(&pipe_set_, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }

  ~SigpipeBlock() { pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr); }

 private:
  sigset_t pipe_set_;
  sigset_t old_mask_;
  bool already_pending_ = false;
};

}  // namespace

Result<void> write_all(int fd, std::string_view& remaining, BrokenPipe broken_pipe) {
  if (broken_pipe == BrokenPipe::Raise) return write_loop(fd, remaining);
  SigpipeBlock block;
  Result<void> result = write_loop(fd, remaining);
  if (!result.ok() && result.error().os_code() == EPIPE) block.consume_raised_signal();
  return result;
}

}  // namespace webshell::log
