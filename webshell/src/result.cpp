#include "webshell/result.h"

#include <fmt/format.h>

#include <cstring>

namespace webshell {

namespace {

// Quotes a text the way a debugging form shows it: in double quotes, with
// quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

Error Error::from_errno(int err) {
  Error e;
  e.os_code_ = err;
  e.os_description_ = std::strerror(err);
  e.message_ = fmt::format("{} (os error {})", e.os_description_, err);
  return e;
}

std::string Error::debug() const {
  if (os_code_) {
    return fmt::format("Os {{ code: {}, message: {} }}", *os_code_, quoted(os_description_));
  }
  return fmt::format("Custom {{ message: {} }}", quoted(message_));
}

}  // namespace webshell
