#include <signal.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "child_state.h"
#include "os_pipes.h"
#include "webshell/sidecar.h"

namespace webshell::sidecar {

Child::Child(std::shared_ptr<detail::ChildState> state,
             std::unique_ptr<detail::StdinPipe> stdin_pipe)
    : state_(std::move(state)), stdin_(std::move(stdin_pipe)) {}

Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
// Dropping stdin_ closes the write end, so the process reads end of input;
// the process itself is left running and is reaped by its waiting thread.
Child::~Child() = default;

std::uint32_t Child::pid() const {
  return state_ ? static_cast<std::uint32_t>(state_->pid) : 0;
}

Result<void> Child::write(std::string_view bytes) {
  if (!stdin_ || !stdin_->fd.valid()) return Error::from_errno(EBADF);
  return detail::write_all_without_sigpipe(stdin_->fd.get(), bytes);
}

Result<void> Child::kill() {
  if (!state_) return Error::from_errno(ESRCH);
  std::lock_guard lock(state_->mutex);
  if (state_->reaped) return ok_result();
  if (::kill(state_->pid, SIGKILL) != 0) return Error::from_errno(errno);
  return ok_result();
}

}  // namespace webshell::sidecar
