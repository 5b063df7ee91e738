#pragma once

// What the built-in facilities share: reading a call's arguments, answering
// it, and finding the window a call is about.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/app.h"
#include "webshell/result.h"

namespace webshell::detail {

class AppCore;
class BackendWindow;

// The JSON object a page passed with a command. It refers into the call's
// body, so it lives no longer than the Invoke it was read from.
class Args {
 public:
  // Fails when the body is raw bytes or JSON other than an object; a call
  // without arguments arrives as an empty object or as null.
  static Result<Args> of(const Invoke& invoke);

  const std::string& command() const { return command_; }
  // nullptr when the key is absent or null.
  const nlohmann::json* find(std::string_view key) const;

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // A non-negative integer that fits 32 bits: the ids pages hand over.
  Result<std::uint32_t> id(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<std::vector<std::string>> strings(std::string_view key) const;

  // "invalid args `<key>` for command `<command>`: <why>"
  Error invalid(std::string_view key, std::string_view why) const;

 private:
  Args(std::string command, const nlohmann::json* object)
      : command_(std::move(command)), object_(object) {}

  std::string command_;
  const nlohmann::json* object_;  // null for a call without arguments
};

// Settles the call with the value, or rejects it with the error's text.
void answer(Invoke& invoke, Result<nlohmann::json> result);
// Parses the arguments, runs `fn` with them and settles the call with its
// outcome.
template <class Fn>
void answer_with_args(Invoke& invoke, Fn&& fn) {
  auto args = Args::of(invoke);
  if (!args) {
    invoke.responder->reject(args.error().message());
    return;
  }
  answer(invoke, fn(args.value()));
}

// The application behind a facility's weak reference; an error once it has
// ended (a call can still be queued then).
Result<std::shared_ptr<AppCore>> lock_app(const std::weak_ptr<AppCore>& core);

// Parses the arguments, runs `fn` with the live application and them, and
// settles the call with its outcome. A call that arrives after the
// application has ended is rejected.
template <class Fn>
void answer_with_app(Invoke& invoke, const std::weak_ptr<AppCore>& core, Fn&& fn) {
  answer_with_args(invoke, [&](const Args& args) -> Result<nlohmann::json> {
    auto app = lock_app(core);
    if (!app) return app.error();
    return fn(*app.value(), args);
  });
}

// The window named by the argument `label`, or the calling window when the
// argument is absent. "window not found: <label>" for an unknown label.
Result<WindowHandle> target_window(AppCore& core, const Invoke& invoke, const Args& args);

// The backend's window of a live window (main thread only).
Result<BackendWindow*> native_window(AppCore& core, std::string_view label);

// Logical sizes and positions, as windows report them, in physical pixels.
nlohmann::json physical_size(Size logical, double scale_factor);
nlohmann::json physical_position(Position logical, double scale_factor);

// "not supported by this backend", as a command's answer.
Error not_supported();

}  // namespace webshell::detail
