#include "process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "os_pipes.h"

extern char** environ;

namespace webshell::sidecar::detail {

namespace {

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attr_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// The child's ends are placed on 0, 1 and 2 one after another. Should one of
// them already sit on a standard descriptor (this process was started with
// one closed), an earlier placement would overwrite it, so such an end is
// first moved out of the way.
Result<void> keep_off_standard_fds(UniqueFd& fd) {
  if (fd.get() > STDERR_FILENO) return ok_result();
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return Error::from_errno(errno);
  fd.reset(moved);
  return ok_result();
}

Result<void> check(int err) {
  if (err != 0) return Error::from_errno(err);
  return ok_result();
}

}  // namespace

std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : overrides) {
    const std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
    entries.push_back(prefix + value);
  }
  return entries;
}

Result<StartedProcess> start_process(const Command& command) {
  auto stdin_pipe = open_cloexec_pipe();
  if (!stdin_pipe) return stdin_pipe.error();
  auto stdout_pipe = open_cloexec_pipe();
  if (!stdout_pipe) return stdout_pipe.error();
  auto stderr_pipe = open_cloexec_pipe();
  if (!stderr_pipe) return stderr_pipe.error();

  UniqueFd& child_stdin = stdin_pipe->read_end;
  UniqueFd& child_stdout = stdout_pipe->write_end;
  UniqueFd& child_stderr = stderr_pipe->write_end;
  for (UniqueFd* fd : {&child_stdin, &child_stdout, &child_stderr}) {
    if (auto r = keep_off_standard_fds(*fd); !r) return r.error();
  }

  FileActions actions;
  // dup2 clears close-on-exec on the copy, so exactly these three
  // descriptors reach the program.
  if (auto r =
          check(::posix_spawn_file_actions_adddup2(actions.get(), child_stdin.get(), STDIN_FILENO));
      !r) {
    return r.error();
  }
  if (auto r = check(
          ::posix_spawn_file_actions_adddup2(actions.get(), child_stdout.get(), STDOUT_FILENO));
      !r) {
    return r.error();
  }
  if (auto r = check(
          ::posix_spawn_file_actions_adddup2(actions.get(), child_stderr.get(), STDERR_FILENO));
      !r) {
    return r.error();
  }
  if (command.working_dir()) {
    if (auto r = check(
            ::posix_spawn_file_actions_addchdir_np(actions.get(), command.working_dir()->c_str()));
        !r) {
      return r.error();
    }
  }

  // The child starts with no blocked signals and SIGPIPE at its default,
  // whatever the spawning thread or other parts of this process (libraries
  // that ignore SIGPIPE around their own writes) have set.
  SpawnAttributes attributes;
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t sigpipe_only;
  sigemptyset(&sigpipe_only);
  sigaddset(&sigpipe_only, SIGPIPE);
  if (auto r = check(::posix_spawnattr_setsigmask(attributes.get(), &no_signals)); !r) {
    return r.error();
  }
  if (auto r = check(::posix_spawnattr_setsigdefault(attributes.get(), &sigpipe_only)); !r) {
    return r.error();
  }
  const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | platform_spawn_flags();
  if (auto r = check(::posix_spawnattr_setflags(attributes.get(), flags)); !r) return r.error();

  const std::string program = command.program().string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : command.args()) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> environment = child_environment(command.envs());
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Like any command runner, a bare name is looked up in PATH; a path is
  // used as given.
  const bool search_path = program.find('/') == std::string::npos;
  pid_t pid = -1;
  const int err = search_path ? ::posix_spawnp(&pid, program.c_str(), actions.get(),
                                               attributes.get(), argv.data(), envp.data())
                              : ::posix_spawn(&pid, program.c_str(), actions.get(),
                                              attributes.get(), argv.data(), envp.data());
  if (err != 0) return Error::from_errno(err);

  // The child's ends close here (RAII), leaving the process as the only
  // holder of them: reading then ends once the process and its own
  // children have closed their output.
  return StartedProcess{pid, std::move(stdin_pipe->write_end), std::move(stdout_pipe->read_end),
                        std::move(stderr_pipe->read_end)};
}

}  // namespace webshell::sidecar::detail
