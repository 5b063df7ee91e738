#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "child_state.h"
#include "process_start.h"
#include "process_wait.h"
#include "webshell/sidecar.h"

namespace webshell::sidecar {

namespace {

constexpr std::size_t kReadChunk = 8192;

// Reads both streams to their end in one thread. Both must be read side by
// side: a process that fills one pipe while we wait on the other would
// never finish.
Result<void> drain(UniqueFd& out_fd, UniqueFd& err_fd, std::string& out, std::string& err) {
  std::array<pollfd, 2> fds{pollfd{out_fd.get(), POLLIN, 0}, pollfd{err_fd.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&out, &err};
  std::array<char, kReadChunk> buffer;
  int open_streams = 2;
  while (open_streams > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error::from_errno(errno);
      }
      if (n == 0) {
        // A negative descriptor is skipped by poll.
        fds[i].fd = -1;
        --open_streams;
        continue;
      }
      sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  return ok_result();
}

}  // namespace

Result<Output> Command::output() const {
  auto process = detail::start_process(*this);
  if (!process) return process.error();
  // The process reads end of input at once, as nothing will be written.
  process->stdin_write.reset();

  Output output;
  auto drained =
      drain(process->stdout_read, process->stderr_read, output.stdout_bytes, output.stderr_bytes);
  // Closing our read ends before waiting lets a process that still writes
  // after a failed read end on EPIPE instead of blocking forever.
  process->stdout_read.reset();
  process->stderr_read.reset();

  detail::ChildState state(process->pid);
  auto exit = detail::wait_for_exit(state);
  if (!drained) return drained.error();
  if (!exit) return exit.error();
  output.status = exit.value();
  return output;
}

}  // namespace webshell::sidecar
