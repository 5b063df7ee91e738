// The real binary in a temporary layout, under Xvfb, with a temporary HOME:
// what a user's machine would see, from the first log line to the window.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "webshell/sidecar.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using webshell::sidecar::CommandEvent;

namespace {

// The built binary, copied into each layout so that the app resolves its resources next to the
// copy.
const fs::path kBuiltApp = fs::path(KD_BINARY_DIR) / "desktop/kelvra-desk";
const fs::path kFixtures = fs::path(KD_SOURCE_DIR) / "desktop/tests/fixtures";
// The log lines are compared against this origin, so it has to equal kRemoteDeskUrl of the build
// under test.
const std::string kRemoteDesk = "https://desk.kelvra.ai";
// Anchored at the line start: bracketed date, time, target and level, then a space. Group 1 keeps
// the level.
const std::regex kLinePrefix(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[kelvra_desk_lib\]\[(INFO|WARN|ERROR)\] )");

// Reads the bytes as they are; a missing file gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Returns the first system node binary found, with links resolved, or an empty path if there is
// none.
fs::path node_path() {
  for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node"}) {
    if (fs::exists(candidate)) return fs::canonical(candidate);
  }
  return {};
}

enum class Node { Present, Missing };
enum class Server { Healthy, Status500, NoScript, NoDirectory };

// A temporary install: <root>/app/{kelvra-desk, binaries/node, server/}, and
// <root>/home as the user's home.
class Layout {
 public:
  // dir_ is declared before root_, so the temporary directory exists before root_ is initialised
  // from it. canonical resolves any link in the temporary path so that it matches the resolved
  // paths the app logs.
  Layout(Node node, Server server) : root_(fs::canonical(dir_.path())) {
    fs::create_directories(app_dir());
    fs::create_directories(home());
    fs::create_directories(state_dir());
    fs::copy_file(kBuiltApp, app_dir() / "kelvra-desk");
    // Without binaries/node the sidecar spawn fails with os error 2, as the fallback test expects.
    if (node == Node::Present) {
      fs::create_directories(app_dir() / "binaries");
      fs::create_symlink(node_path(), app_dir() / "binaries/node");
    }
    // NoScript keeps an empty server directory and NoDirectory has none; only Healthy and
    // Status500 get server.js and its shared module.
    if (server != Server::NoDirectory) fs::create_directories(app_dir() / "server");
    if (server == Server::Healthy || server == Server::Status500) {
      fs::copy_file(kFixtures / "server_common.js", app_dir() / "server/server_common.js");
      fs::copy_file(kFixtures / (server == Server::Healthy ? "server_healthy.js" : "server_500.js"),
                    app_dir() / "server/server.js");
    }
  }
  ~Layout() {
    // A server that a failed test left behind would hold the port.
    std::ifstream pid_file(state_dir() / "server.pid");
    // If the pid file is absent or holds no positive number, nothing is killed.
    if (pid_t pid = 0; pid_file >> pid && pid > 0) ::kill(pid, SIGKILL);
  }

  fs::path root() const { return root_; }
  fs::path app_dir() const { return root_ / "app"; }
  fs::path home() const { return root_ / "home"; }
  fs::path state_dir() const { return root_ / "state"; }
  // RunningApp sets XDG_STATE_HOME to empty, so the log lands under HOME's .local/state.
  fs::path log_file() const { return home() / ".local/state/ai.kelvra.desk/KELVRA.log"; }

 private:
  webshell::testing::TempDir dir_{"kd-e2e-"};
  fs::path root_;
};

// The running application, its standard output gathered line by line.
class RunningApp {
 public:
  RunningApp(const fs::path& exe, const Layout& layout,
             std::vector<std::pair<std::string, std::string>> extra_env = {}) {
    // HOME, XDG_STATE_HOME and KD_TEST_STATE_DIR are set over the inherited environment. extra_env
    // is applied after them, so it can override any of them.
    webshell::sidecar::Command command(exe);
    command.env("HOME", layout.home().string());
    command.env("XDG_STATE_HOME", "");
    command.env("KD_TEST_STATE_DIR", layout.state_dir().string());
    for (auto& [name, value] : extra_env) command.env(name, value);
    auto spawned = command.spawn();
    if (!spawned) throw std::runtime_error(spawned.error().message());
    // The pid is copied out first because child_ takes the handle and the destructor still needs
    // the pid.
    pid_ = spawned->child.pid();
    child_.emplace(std::move(spawned->child));
    // Each event is appended under the mutex and all waiters are woken; the loop ends when recv
    // returns empty.
    reader_ = std::thread([this, events = std::move(spawned->events)]() mutable {
      while (auto event = events.recv()) {
        std::lock_guard lock(mutex_);
        if (event->kind == CommandEvent::Kind::Stdout) stdout_ += event->data;
        if (event->kind == CommandEvent::Kind::Stderr) stderr_ += event->data;
        if (event->kind == CommandEvent::Kind::Terminated) exit_ = event->terminated;
        changed_.notify_all();
      }
    });
  }
  // Kills only if no Terminated event has arrived. The child handle is released before the join,
  // which waits for the event stream to end.
  ~RunningApp() {
    if (!exit_) ::kill(static_cast<pid_t>(pid_), SIGKILL);
    child_.reset();
    reader_.join();
  }

  // Waits until standard output holds `text` (or the process ended).
  bool wait_for_output(const std::string& text, std::chrono::seconds timeout = 60s) {
    std::unique_lock lock(mutex_);
    // The predicate also stops on exit so that a crashed app fails fast; the second find then
    // tells success apart from an exit or a timeout.
    return changed_.wait_for(lock, timeout, [&] {
      return stdout_.find(text) != std::string::npos || exit_.has_value();
    }) && stdout_.find(text) != std::string::npos;
  }
  // Returns empty if the process has not ended within the timeout.
  std::optional<webshell::sidecar::TerminatedPayload> wait_for_exit(std::chrono::seconds timeout = 60s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return exit_.has_value(); });
    return exit_;
  }
  std::string out() {
    std::lock_guard lock(mutex_);
    return stdout_;
  }
  std::string err() {
    std::lock_guard lock(mutex_);
    return stderr_;
  }
  std::uint32_t pid() const { return pid_; }

 private:
  std::uint32_t pid_ = 0;
  std::optional<webshell::sidecar::Child> child_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string stdout_, stderr_;
  std::optional<webshell::sidecar::TerminatedPayload> exit_;
};

// The messages of a log text, without the timestamp/target/level prefix,
// with the level kept in front: "INFO [boot] ...".
std::vector<std::string> messages(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    // Lines without the prefix are dropped. A kept line becomes its level, a space and the rest,
    // e.g. "INFO [boot] ...".
    if (std::regex_search(line, m, kLinePrefix)) out.push_back(m[1].str() + " " + m.suffix().str());
  }
  return out;
}

int count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

struct WindowInfo {
  bool viewable = false;
  int width = 0, height = 0;
};

// What the X server says about the window titled KELVRA.
WindowInfo window_info() {
  // Asks xwininfo for the window by title; if the run fails, the defaults remain: not viewable and
  // 0 by 0.
  auto out = webshell::sidecar::Command("/usr/bin/xwininfo").arg("-name").arg("KELVRA").output();
  WindowInfo info;
  if (!out) return info;
  const std::string& text = out->stdout_bytes;
  info.viewable = text.find("Map State: IsViewable") != std::string::npos;
  std::smatch m;
  if (std::regex_search(text, m, std::regex(R"(Width: (\d+))"))) info.width = std::stoi(m[1]);
  if (std::regex_search(text, m, std::regex(R"(Height: (\d+))"))) info.height = std::stoi(m[1]);
  return info;
}

bool wait_for_window_shown(std::chrono::seconds timeout = 60s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls every 100 ms until the window is viewable or the deadline passes.
  while (std::chrono::steady_clock::now() < deadline) {
    if (window_info().viewable) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// A listener on the server's port that counts connections, to prove that no
// health request is made.
class PortWatcher {
 public:
  PortWatcher() {
    // Non-blocking, so that connections() can drain the backlog without waiting.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(47831);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // bound() is false if something else already listens on the port, such as a server a failed
    // test left behind.
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0;
  }
  ~PortWatcher() { ::close(fd_); }
  bool bound() const { return bound_; }
  int connections() {
    int n = 0;
    while (true) {
      // Any accept error, not only an empty backlog, ends the count.
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) break;
      ::close(c);
      ++n;
    }
    return n;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// The four lines setup_desktop logs first, in order; script_exists is the expected value of the
// server_entry check.
const std::vector<std::string> kBootLines(const Layout& layout, bool script_exists) {
  return {"INFO [boot] platform=desktop product=KELVRA",
          "INFO [boot] resource_dir=" + layout.app_dir().string(),
          "INFO [boot] server_dir=" + (layout.app_dir() / "server").string(),
          std::string("INFO [boot] server_entry exists=") + (script_exists ? "true" : "false")};
}

TEST(EndToEnd, HealthyServerOpensLocalRootAndOutlivesTheApp) {
  Layout layout(Node::Present, Server::Healthy);
  // Conflicting PORT, NODE_ENV and HOSTNAME values show that the sidecar overrides win, while an
  // unrelated variable must pass through unchanged.
  RunningApp app(layout.app_dir() / "kelvra-desk", layout,
                 {{"PORT", "1"}, {"NODE_ENV", "development"}, {"HOSTNAME", "elsewhere"},
                  {"KD_TEST_INHERITED", "kept as is"}});
  // Waits for the root request in the server's forwarded output.
  ASSERT_TRUE(app.wait_for_output("request GET /\n")) << app.out() << app.err();
  ASSERT_TRUE(wait_for_window_shown());
  auto shown = window_info();
  EXPECT_EQ(shown.width, 1440);
  EXPECT_EQ(shown.height, 900);

  // Standard output and the file hold the same lines, boot lines first.
  auto out = messages(app.out());
  ASSERT_GE(out.size(), 6u) << app.out();
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 4), kBootLines(layout, true));
  // Index 4 is the line right after the four boot lines.
  EXPECT_EQ(out[4], "INFO [server] node sidecar spawned on port 47831");
  EXPECT_EQ(count(out, "INFO [server] healthy — opening /"), 1);
  EXPECT_EQ(count(out, "INFO [server] request GET /healthz"), 1);
  EXPECT_EQ(count(out, "INFO [server] request GET /"), 1);
  // The server's line keeps its line feed, so an empty line follows it.
  EXPECT_NE(app.out().find("[INFO] [server] request GET /\n\n"), std::string::npos);
  auto in_file = messages(read_file(layout.log_file()));
  // The first five messages must be identical in the log file and on standard output.
  EXPECT_EQ(std::vector<std::string>(in_file.begin(), in_file.begin() + 5),
            std::vector<std::string>(out.begin(), out.begin() + 5));

  // The server got the shell's environment and argument, and end of input.
  auto env = nlohmann::json::parse(read_file(layout.state_dir() / "server.env"));
  EXPECT_EQ(env["PORT"], "47831");
  EXPECT_EQ(env["NODE_ENV"], "production");
  EXPECT_EQ(env["HOSTNAME"], "127.0.0.1");
  EXPECT_EQ(env["KD_TEST_INHERITED"], "kept as is");
  EXPECT_EQ(env["cwd"], (layout.app_dir() / "server").string());
  EXPECT_EQ(env["argv"], nlohmann::json::array({(layout.app_dir() / "server/server.js").string()}));
  // stdin.eof only exists if the server saw its input end, which releasing the child at setup
  // brings about.
  EXPECT_TRUE(fs::exists(layout.state_dir() / "stdin.eof"));

  // Quitting leaves the server running.
  ::kill(static_cast<pid_t>(app.pid()), SIGTERM);
  auto status = app.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  const pid_t server = std::stoi(read_file(layout.state_dir() / "server.pid"));
  // The pause lets a server that would end with the app actually end before the probe.
  std::this_thread::sleep_for(300ms);
  // kill with signal 0 only checks that the process still exists.
  EXPECT_EQ(::kill(server, 0), 0) << "the server ended with the application";
  ::kill(server, SIGKILL);
}

TEST(EndToEnd, FailedLaunchFallsBackToRemoteDeskWithoutHealthRequests) {
  struct Case {
    const char* name;
    Node node;
    Server server;
  };
  // In both cases the sidecar spawn fails with os error 2: there is no node binary, or no server
  // directory to run in.
  for (const Case& c : {Case{"no node", Node::Missing, Server::Healthy},
                        Case{"no server directory", Node::Present, Server::NoDirectory}}) {
    SCOPED_TRACE(c.name);
    // The watcher holds port 47831 before the app starts, so any health request would land in its
    // backlog.
    PortWatcher watcher;
    ASSERT_TRUE(watcher.bound());
    Layout layout(c.node, c.server);
    RunningApp app(layout.app_dir() / "kelvra-desk", layout);
    const std::string error_line =
        "ERROR [server] failed to spawn node sidecar: No such file or directory (os error 2); "
        "falling back to " + kRemoteDesk;
    ASSERT_TRUE(app.wait_for_output("falling back to")) << app.out() << app.err();
    ASSERT_TRUE(wait_for_window_shown());
    auto out = messages(app.out());
    // Exactly five lines, the boot lines plus the error; nothing comes from a readiness path.
    ASSERT_EQ(out.size(), 5u) << app.out();
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 4),
              kBootLines(layout, c.server != Server::NoDirectory));
    EXPECT_EQ(out[4], error_line);
    // Gives any stray health request time to arrive before the count.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(watcher.connections(), 0);
  }
}

TEST(EndToEnd, MissingScriptIsLoggedByTheRuntime) {
  Layout layout(Node::Present, Server::NoScript);
  RunningApp app(layout.app_dir() / "kelvra-desk", layout);
  // Node starts and exits with status 1 when the script is missing; the app logs that exit as a
  // WARN line.
  ASSERT_TRUE(app.wait_for_output("[server] exited:")) << app.out() << app.err();
  auto out = messages(app.out());
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 4), kBootLines(layout, false));
  EXPECT_EQ(out[4], "INFO [server] node sidecar spawned on port 47831");
  EXPECT_EQ(out.back(), "WARN [server] exited: TerminatedPayload { code: Some(1), signal: None }");
  // Besides the exit line, at least one more WARN line must appear: the forwarded error text of
  // the runtime.
  EXPECT_GT(std::count_if(out.begin(), out.end(),
                          [](const std::string& l) { return l.starts_with("WARN [server] "); }),
            1);
  EXPECT_NE(app.out().find("Cannot find module"), std::string::npos);
}

TEST(EndToEnd, UnhealthyServerFallsBackAfterTheReadinessTimeout) {
  Layout layout(Node::Present, Server::Status500);
  RunningApp app(layout.app_dir() / "kelvra-desk", layout);
  // The 60 s wait covers the 45 s readiness timeout named in the expected line.
  ASSERT_TRUE(app.wait_for_output("did not become healthy", 60s)) << app.out() << app.err();
  ASSERT_TRUE(wait_for_window_shown());
  auto out = messages(app.out());
  EXPECT_EQ(count(out, "ERROR [server] did not become healthy within 45s; falling back to " + kRemoteDesk), 1);
  EXPECT_EQ(count(out, "INFO [server] healthy — opening /"), 0);
}

TEST(EndToEnd, LinkedDirectoryRunsFromTheRealLayout) {
  Layout layout(Node::Missing, Server::NoDirectory);
  // Launched through a directory link, the app must still log the real app directory as
  // resource_dir.
  fs::create_directory_symlink(layout.app_dir(), layout.root() / "linked");
  RunningApp app(layout.root() / "linked/kelvra-desk", layout);
  ASSERT_TRUE(app.wait_for_output("falling back to")) << app.out() << app.err();
  auto out = messages(app.out());
  EXPECT_EQ(out[1], "INFO [boot] resource_dir=" + layout.app_dir().string());
}

TEST(EndToEnd, UnresolvableExecutableEndsWithStatus101) {
  Layout layout(Node::Missing, Server::NoDirectory);
  RunningApp app(layout.app_dir() / "kelvra-desk", layout);
  // Once the file is gone the kernel's path of the running executable names
  // nothing, so the resource directory cannot be resolved.
  fs::remove(layout.app_dir() / "kelvra-desk");
  auto status = app.wait_for_exit();
  ASSERT_TRUE(status);
  // 101 is the exit status of fatal.
  EXPECT_EQ(status->code, 101);
  EXPECT_TRUE(app.err().starts_with("failed to resolve resource_dir: ")) << app.err();
  EXPECT_FALSE(window_info().viewable);
}

TEST(EndToEnd, UnusableLogDirectoryEndsWithStatus101) {
  Layout layout(Node::Missing, Server::NoDirectory);
  // A regular file where HOME should be makes creating the log directory fail with os error 20,
  // Not a directory.
  fs::remove_all(layout.home());
  std::ofstream(layout.home()) << "a file where the home directory should be";
  RunningApp app(layout.app_dir() / "kelvra-desk", layout);
  auto status = app.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 101);
  EXPECT_EQ(app.err(), "Failed to setup app: error encountered during setup hook: Not a directory (os error 20)\n");
  // Nothing reaches standard output, because log registration fails before any boot line.
  EXPECT_EQ(app.out(), "");
}

// The exact boundary (40000 replaced, 39999 continued) is covered by the log
// facility's own tests; a 39999-byte file would be rotated by the first line
// anyway, so here a file well below the limit shows the continuation.
TEST(EndToEnd, LogFileAtTheLimitIsBegunAnewAndASmallerOneIsContinued) {
  for (std::size_t size : {std::size_t{40000}, std::size_t{1000}}) {
    SCOPED_TRACE(size);
    Layout layout(Node::Missing, Server::NoDirectory);
    fs::create_directories(layout.log_file().parent_path());
    // The file is exactly size bytes: size minus one 'x' characters and a newline.
    std::ofstream(layout.log_file()) << std::string(size - 1, 'x') << '\n';
    RunningApp app(layout.app_dir() / "kelvra-desk", layout);
    ASSERT_TRUE(app.wait_for_output("falling back to")) << app.out() << app.err();
    std::string log = read_file(layout.log_file());
    // The old content survives only when the file is continued.
    EXPECT_EQ(log.starts_with("xxx"), size == 1000);
    EXPECT_EQ(messages(log).front(), "INFO [boot] platform=desktop product=KELVRA");
    if (size == 40000) {
      // A file begun anew holds only this run's few lines.
      EXPECT_LT(log.size(), 1000u);
    }
  }
}

}  // namespace
