#pragma once

#include <unistd.h>

#include <utility>

namespace webshell {

// A file descriptor that closes itself. Move-only, so that exactly one owner
// closes it: the log file is closed to rotate it and after a failed write,
// and pipe ends are handed to child processes and reader threads.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }

  // Closes the held descriptor, if any, and takes ownership of `fd`.
  void reset(int fd = -1) {
    // close() is not retried on EINTR: on Linux and macOS the descriptor is
    // gone either way, and a retry could close a descriptor another thread
    // has just opened.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace webshell
