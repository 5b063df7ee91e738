/*
 * Command collects a program path, arguments, environment overrides and a working directory. spawn
 * starts the process with start_process and passes it to start_event_stream, which returns the
 * event receiver and the Child handle.
 */
#include "event_stream.h"
#include "process_start.h"
#include "webshell/paths.h"
#include "webshell/sidecar.h"

namespace webshell::sidecar {

Command::Command(std::filesystem::path program) : program_(std::move(program)) {}

// Resolves the name against the running executable's directory and passes on the error when that
// directory cannot be found.
Result<Command> Command::sidecar(std::string_view program) {
  auto dir = current_exe_dir();
  if (!dir) return dir.error();
  return Command(dir.value() / program);
}

Command& Command::current_dir(std::filesystem::path dir) {
  dir_ = std::move(dir);
  return *this;
}

Command& Command::arg(std::string value) {
  args_.push_back(std::move(value));
  return *this;
}

// Overrides keep their order; a later entry with the same name replaces an earlier one in the
// child's environment.
Command& Command::env(std::string name, std::string value) {
  env_.emplace_back(std::move(name), std::move(value));
  return *this;
}

Result<Spawned> Command::spawn() const {
  auto process = detail::start_process(*this);
  if (!process) return process.error();
  return detail::start_event_stream(std::move(process.value()));
}

}  // namespace webshell::sidecar
