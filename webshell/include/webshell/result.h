#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace webshell {

// An error as a value: a display text and, for operating-system failures,
// the error number. The display text of an OS error reads
// "<description> (os error <n>)", the form peers and logs expect.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error from errno, e.g. "No such file or directory (os error 2)".
  static Error from_errno(int err);

  const std::string& message() const { return message_; }
  std::optional<int> os_code() const { return os_code_; }

  // Debugging form, e.g. `Os { code: 2, message: "No such file or directory" }`
  // or `Custom { message: "..." }`.
  std::string debug() const;

 private:
  std::string message_;
  std::optional<int> os_code_;
  std::string os_description_;
};

// A value or an Error. Deliberately small: check `ok()`, then take `value()`
// or `error()`.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

inline Result<void> ok_result() { return {}; }

}  // namespace webshell
