#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "webshell/result.h"

namespace webshell::sidecar::detail {

// Splits a byte stream into lines the way the event stream promises them:
// the data is read through an 8192-byte buffer; a line ends at the first
// line feed in the buffered data or, when the buffered data holds none, at
// the first carriage return. The terminator stays in the line. Bytes
// without a terminator are gathered across fills, without limit, until one
// arrives or the stream ends; a final unterminated piece is a line of its
// own.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Reads from fd, which the caller keeps open for the reader's lifetime.
  explicit LineReader(int fd);

  // The next line; nullopt at the end of the stream.
  Result<std::optional<std::string>> next_line();

 private:
  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace webshell::sidecar::detail
