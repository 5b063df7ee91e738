#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webshell/result.h"

namespace webshell::sidecar {

// How a process ended: exactly one field is set for an ended process.
struct TerminatedPayload {
  std::optional<int> code;
  std::optional<int> signal;

  // "TerminatedPayload { code: Some(3), signal: None }"
  std::string debug() const;

  friend bool operator==(const TerminatedPayload&, const TerminatedPayload&) = default;
};

struct CommandEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind;
  // Stdout/Stderr: the raw line bytes, terminator included. Error: the text.
  std::string data;
  TerminatedPayload terminated;  // Kind::Terminated only

  friend bool operator==(const CommandEvent&, const CommandEvent&) = default;
};

namespace detail {
struct EventChannel;
struct ChildState;
struct StdinPipe;
}  // namespace detail

// Receiving end of a process's event stream. The queue holds one event, so
// a slow receiver slows the producer and nothing is dropped. Once the
// receiver is gone the facility discards further events but keeps draining
// the process's pipes, so the process is never blocked by a missing reader.
class EventReceiver {
 public:
  explicit EventReceiver(std::shared_ptr<detail::EventChannel> channel);
  EventReceiver(EventReceiver&&) noexcept;
  EventReceiver& operator=(EventReceiver&&) noexcept;
  ~EventReceiver();

  // Blocks for the next event; nullopt once the stream has closed, that is
  // after the last event (Terminated, or the Error of a failed wait).
  std::optional<CommandEvent> recv();

 private:
  void disconnect();

  std::shared_ptr<detail::EventChannel> channel_;
};

// The running process and the write end of its standard input. Releasing it
// closes standard input; it never stops the process.
class Child {
 public:
  Child(std::shared_ptr<detail::ChildState> state, std::unique_ptr<detail::StdinPipe> stdin_pipe);
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();

  std::uint32_t pid() const;
  // Writes all bytes to the process's standard input, blocking while the
  // pipe is full. A process that no longer reads gives "Broken pipe"; it
  // never raises SIGPIPE in this process.
  Result<void> write(std::string_view bytes);
  // Sends SIGKILL. Succeeds without effect once the process has been reaped,
  // so a recycled process id is never signalled.
  Result<void> kill();

 private:
  std::shared_ptr<detail::ChildState> state_;
  std::unique_ptr<detail::StdinPipe> stdin_;
};

struct Spawned {
  EventReceiver events;
  Child child;
};

// What a finished process printed, for commands that run to completion.
struct Output {
  TerminatedPayload status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

// A process to start: no shell is involved, so arguments reach the program
// exactly as given. A program without a slash is looked up in PATH.
class Command {
 public:
  explicit Command(std::filesystem::path program);

  // A sidecar executable named relative to the running executable's directory.
  static Result<Command> sidecar(std::string_view program);

  Command& current_dir(std::filesystem::path dir);
  Command& arg(std::string value);
  // Inherit the parent's environment, then set these in order, replacing.
  Command& env(std::string name, std::string value);

  const std::filesystem::path& program() const { return program_; }
  const std::optional<std::filesystem::path>& working_dir() const { return dir_; }
  const std::vector<std::string>& args() const { return args_; }
  const std::vector<std::pair<std::string, std::string>>& envs() const { return env_; }

  // Starts the process with standard input, output and error on pipes; the
  // event stream delivers output in line mode. Fails with the operating
  // system's error when the program or the working directory is missing.
  Result<Spawned> spawn() const;

  // Runs to completion with standard input at end of input and collects
  // everything the process printed.
  Result<Output> output() const;

 private:
  std::filesystem::path program_;
  std::optional<std::filesystem::path> dir_;
  std::vector<std::string> args_;
  std::vector<std::pair<std::string, std::string>> env_;
};

}  // namespace webshell::sidecar
