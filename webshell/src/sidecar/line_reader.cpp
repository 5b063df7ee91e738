#include "line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace webshell::sidecar::detail {

LineReader::LineReader(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {}

Result<std::optional<std::string>> LineReader::next_line() {
  std::string line;
  for (;;) {
    if (pos_ == filled_) {
      ssize_t n = ::read(fd_, buffer_.get(), kBufferSize);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error::from_errno(errno);
      }
      if (n == 0) {
        if (line.empty()) return std::optional<std::string>();
        return std::optional<std::string>(std::move(line));
      }
      pos_ = 0;
      filled_ = static_cast<std::size_t>(n);
    }
    const char* begin = buffer_.get() + pos_;
    const std::size_t available = filled_ - pos_;
    // Only what is buffered now counts: a line feed takes precedence over an
    // earlier carriage return in the same buffer, but a carriage return is
    // not held back waiting for a line feed that has not arrived yet.
    const void* end = std::memchr(begin, '\n', available);
    if (end == nullptr) end = std::memchr(begin, '\r', available);
    if (end != nullptr) {
      const std::size_t length = static_cast<const char*>(end) - begin + 1;
      line.append(begin, length);
      pos_ += length;
      return std::optional<std::string>(std::move(line));
    }
    line.append(begin, available);
    pos_ = filled_;
  }
}

}  // namespace webshell::sidecar::detail
