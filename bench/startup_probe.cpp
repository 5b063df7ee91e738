// Starts a program and reports how long after its start given lines appeared
// on its standard output. The startup benchmark uses it because the programs'
// own log timestamps have one-second resolution.
//
//   startup_probe [--timeout-ms N] --mark TEXT [--mark TEXT]... -- PROGRAM [ARG]...
//
// Prints, on success (exit 0):
//   start_ns <CLOCK_MONOTONIC nanoseconds just before the program was started>
//   mark <index> <microseconds from start> <the first line containing mark index>
// one "mark" line per --mark, in the order given. When the program ends or
// the timeout passes before every mark was seen, it says which are missing on
// standard error and exits with 1.
//
// The program runs in a process group of its own. Once every mark is seen (or
// on failure) the group gets SIGTERM, and SIGKILL after a grace period: the
// processes the program started itself (a server that outlives it, the web
// engine's helpers) must not survive the measurement.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "webshell/unique_fd.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kDefaultTimeout = 30s;
constexpr std::chrono::milliseconds kTermGrace = 2s;
constexpr std::chrono::milliseconds kReapPoll = 10ms;

using webshell::UniqueFd;

struct Options {
  std::chrono::milliseconds timeout = kDefaultTimeout;
  std::vector<std::string> marks;
  std::vector<char*> argv;  // null-terminated
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return std::nullopt;
    if (arg == "--timeout-ms") {
      options.timeout = std::chrono::milliseconds(std::stol(argv[++i]));
    } else if (arg == "--mark") {
      options.marks.emplace_back(argv[++i]);
    } else {
      return std::nullopt;
    }
  }
  if (i >= argc || options.marks.empty()) return std::nullopt;
  for (; i < argc; ++i) options.argv.push_back(argv[i]);
  options.argv.push_back(nullptr);
  return options;
}

std::int64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The started program, as the leader of its own process group. Going out of
// scope ends the whole group.
class ProcessGroup {
 public:
  static std::optional<ProcessGroup> start(const Options& options, int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    ::posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    ::posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, pipe_only;
    sigemptyset(&none);
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &pipe_only);
    ::posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc =
        ::posix_spawnp(&pid, options.argv[0], &actions, &attr, options.argv.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      std::fprintf(stderr, "startup_probe: cannot start %s: %s\n", options.argv[0],
                   std::strerror(rc));
      return std::nullopt;
    }
    return ProcessGroup(pid);
  }

  ProcessGroup(ProcessGroup&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;
  ProcessGroup& operator=(ProcessGroup&&) = delete;
  ~ProcessGroup() { end(); }

  // How the leader ended, once it has ("exit 3", "signal 9"); nullopt while
  // it runs.
  std::optional<std::string> poll_exit() {
    if (reaped_) return describe(status_);
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      reaped_ = true;
      return describe(status_);
    }
    return std::nullopt;
  }

 private:
  explicit ProcessGroup(pid_t pid) : pid_(pid) {}

  static std::string describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
  }

  void end() {
    if (pid_ <= 0) return;
    // The group id stays valid while any member lives, even after the leader
    // has been reaped.
    ::kill(-pid_, SIGTERM);
    const auto deadline = Clock::now() + kTermGrace;
    while (!poll_exit() && Clock::now() < deadline) std::this_thread::sleep_for(kReapPoll);
    ::kill(-pid_, SIGKILL);
    if (!reaped_) ::waitpid(pid_, &status_, 0);
    pid_ = 0;
  }

  pid_t pid_ = 0;
  int status_ = 0;
  bool reaped_ = false;
};

// Set by SIGINT, SIGTERM and SIGHUP: the measurement stops and the program's
// group is ended as on any other way out, instead of being left running in
// a process group the terminal's signals do not reach.
volatile std::sig_atomic_t g_stop = 0;

void on_stop_signal(int) {
  g_stop = 1;
}

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: poll() must return to look at the flag
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

struct Seen {
  std::int64_t elapsed_us = -1;
  std::string line;
};

int run(const Options& options) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("startup_probe: pipe");
    return 1;
  }
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);

  const std::int64_t start_ns = monotonic_ns();
  const auto start = Clock::now();
  auto group = ProcessGroup::start(options, write_end.get());
  if (!group) return 1;
  // Only the child holds the write end now, so its exit ends the stream.
  write_end.reset();

  std::vector<Seen> seen(options.marks.size());
  std::size_t remaining = seen.size();
  std::string pending;
  const auto deadline = start + options.timeout;
  char buffer[16384];

  while (remaining > 0 && !g_stop) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) break;
    pollfd pfd{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the program and everything it started closed the pipe
    const auto now_us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    // The transcript helps whoever reads a failed run.
    (void)!::write(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string_view line(pending.data(), end);
      for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].elapsed_us < 0 && line.find(options.marks[i]) != std::string_view::npos) {
          seen[i] = {now_us, std::string(line)};
          --remaining;
        }
      }
      pending.erase(0, end + 1);
    }
  }

  if (remaining > 0) {
    const auto exited = group->poll_exit();
    const std::string why = g_stop   ? std::string("stopped by a signal")
                            : exited ? "the program ended (" + *exited + ")"
                                     : std::string("timed out");
    std::fprintf(stderr, "startup_probe: %s before every mark was seen; missing:\n", why.c_str());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i].elapsed_us < 0) std::fprintf(stderr, "  %s\n", options.marks[i].c_str());
    }
    return 1;
  }
  std::printf("start_ns %lld\n", static_cast<long long>(start_ns));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    std::printf("mark %zu %lld %s\n", i, static_cast<long long>(seen[i].elapsed_us),
                seen[i].line.c_str());
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: startup_probe [--timeout-ms N] --mark TEXT [--mark TEXT]... -- PROGRAM "
                 "[ARG]...\n");
    return 2;
  }
  install_stop_handlers();
  return run(*options);
}
