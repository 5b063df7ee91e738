#include "readiness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server_contract.h"
#include "server_env.h"
#include "support/scoped_env.h"
#include "webshell/unique_fd.h"

using namespace std::chrono_literals;

namespace {

using webshell::UniqueFd;
using webshell::testing::ScopedEnv;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

UniqueFd listen_on(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return {};
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = loopback(port);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  if (::listen(fd.get(), 16) != 0) return {};
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A port on which nothing listens right now: the kernel hands out a free
// ephemeral one, and closing the socket releases it again.
std::uint16_t free_port() {
  UniqueFd fd = listen_on(0);
  return fd.get() < 0 ? 0 : port_of(fd.get());
}

enum class Answer { Respond, Stall };

struct Behaviour {
  // Bytes sent back once the request head has arrived (Answer::Respond).
  std::string response = {};
  Answer answer = Answer::Respond;
  // Pause between receiving the request and answering.
  std::chrono::milliseconds answer_delay = 0ms;
  // Listen only after this pause, on a port reserved beforehand.
  std::chrono::milliseconds listen_delay = 0ms;
};

// A loopback HTTP server on its own thread that answers every connection with
// the same canned bytes and records the request line of each request.
// Connections are served one at a time, which is all a sequential poller
// needs.
class CannedServer {
 public:
  explicit CannedServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) == 0) {
      wake_read_ = UniqueFd(pipe_fds[0]);
      wake_write_ = UniqueFd(pipe_fds[1]);
    }
    if (behaviour_.listen_delay == 0ms) {
      listener_ = listen_on(0);
      port_ = listener_.get() < 0 ? 0 : port_of(listener_.get());
    } else {
      port_ = free_port();
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~CannedServer() { stop(); }

  std::uint16_t port() const { return port_; }

  // Ends the server and waits for it, so the recorded figures are final.
  void stop() {
    if (!thread_.joinable()) return;
    char byte = 'x';
    (void)!::write(wake_write_.get(), &byte, 1);
    thread_.join();
  }

  std::vector<std::string> request_lines() const {
    std::lock_guard lock(mutex_);
    return request_lines_;
  }
  int connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  enum class Wake { Ready, Stopped };

  // Waits until `fd` is readable, `timeout` passed (-1: no limit), or stop()
  // was called.
  Wake wait_readable(int fd, int timeout_ms) {
    pollfd fds[2] = {{wake_read_.get(), POLLIN, 0}, {fd, POLLIN, 0}};
    int n = ::poll(fds, fd < 0 ? 1 : 2, timeout_ms);
    if (n > 0 && fds[0].revents != 0) return Wake::Stopped;
    return Wake::Ready;
  }
  Wake pause(std::chrono::milliseconds delay) {
    return wait_readable(-1, static_cast<int>(delay.count()));
  }

  void serve() {
    if (behaviour_.listen_delay > 0ms) {
      if (pause(behaviour_.listen_delay) == Wake::Stopped) return;
      listener_ = listen_on(port_);
    }
    if (listener_.get() < 0) return;
    for (;;) {
      if (wait_readable(listener_.get(), -1) == Wake::Stopped) return;
      UniqueFd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn.get() < 0) continue;
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      if (handle(conn) == Wake::Stopped) return;
    }
  }

  Wake handle(const UniqueFd& conn) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (wait_readable(conn.get(), -1) == Wake::Stopped) return Wake::Stopped;
      char buf[1024];
      ssize_t n = ::read(conn.get(), buf, sizeof buf);
      if (n <= 0) return Wake::Ready;
      head.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      request_lines_.push_back(head.substr(0, head.find("\r\n")));
    }
    if (behaviour_.answer == Answer::Stall) {
      // Hold the connection open until the client gives up and closes it.
      for (;;) {
        if (wait_readable(conn.get(), -1) == Wake::Stopped) return Wake::Stopped;
        char buf[256];
        if (::read(conn.get(), buf, sizeof buf) <= 0) return Wake::Ready;
      }
    }
    if (behaviour_.answer_delay > 0ms && pause(behaviour_.answer_delay) == Wake::Stopped) {
      return Wake::Stopped;
    }
    (void)!::send(conn.get(), behaviour_.response.data(), behaviour_.response.size(), MSG_NOSIGNAL);
    return Wake::Ready;
  }

  Behaviour behaviour_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> request_lines_;
  int connections_ = 0;
};

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string kHealthRequest = "GET /healthz HTTP/1.1";

}  // namespace

TEST(ServerContract, UrlsPutThePortInDecimal) {
  EXPECT_EQ(kelvra::local_root_url(kelvra::kServerPort), "http://127.0.0.1:47831/");
  EXPECT_EQ(kelvra::health_url(kelvra::kServerPort), "http://127.0.0.1:47831/healthz");
  EXPECT_EQ(kelvra::local_root_url(1), "http://127.0.0.1:1/");
  EXPECT_EQ(kelvra::health_url(65535), "http://127.0.0.1:65535/healthz");
}

TEST(ServerContract, SidecarEnvironmentIsTheThreeVariablesInOrder) {
  const std::vector<kelvra::EnvVar> expected = {
      {"NODE_ENV", "production"}, {"PORT", "47831"}, {"HOSTNAME", "127.0.0.1"}};
  EXPECT_EQ(kelvra::desktop_sidecar_env(kelvra::kServerPort), expected);
}

TEST(WaitForServer, HealthyServerIsAskedOnceWithAPlainGet) {
  CannedServer server({.response = kOk});
  EXPECT_TRUE(kelvra::wait_for_server(server.port(), 10s));
  server.stop();
  EXPECT_EQ(server.request_lines(), std::vector<std::string>{kHealthRequest});
}

TEST(WaitForServer, NoAttemptIsMadeOnceTheDeadlineHasPassed) {
  CannedServer server({.response = kOk});
  EXPECT_FALSE(kelvra::wait_for_server(server.port(), 0ms));
  server.stop();
  EXPECT_EQ(server.connections(), 0);
}

namespace {

struct ResponseCase {
  const char* name;
  std::string response;
  friend void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }
};

std::string CaseName(const testing::TestParamInfo<ResponseCase>& info) {
  return info.param.name;
}

}  // namespace

class AcceptedResponse : public testing::TestWithParam<ResponseCase> {};

// Every status below 400 is an answer, and the first one ends the wait: the
// redirect is judged as it is, not followed, and the body is never waited for.
TEST_P(AcceptedResponse, EndsTheWaitAfterOneRequest) {
  CannedServer server({.response = GetParam().response});
  EXPECT_TRUE(kelvra::wait_for_server(server.port(), 10s));
  server.stop();
  EXPECT_EQ(server.request_lines(), std::vector<std::string>{kHealthRequest});
}

const ResponseCase kAcceptedResponses[] = {
    {"Ok", kOk},
    {"NoContent", "HTTP/1.1 204 No Content\r\n\r\n"},
    {"RedirectNotFollowed",
     "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n"},
    {"ContinueThenOk", "HTTP/1.1 100 Continue\r\n\r\n" + kOk},
    // The connection closes long before the announced body is complete: the
    // status has arrived, so the transfer's failure does not matter.
    {"TruncatedBody", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nshort"},
};
INSTANTIATE_TEST_SUITE_P(Statuses, AcceptedResponse, testing::ValuesIn(kAcceptedResponses),
                         CaseName);

class RejectedResponse : public testing::TestWithParam<ResponseCase> {};

TEST_P(RejectedResponse, IsRetriedUntilTheDeadline) {
  CannedServer server({.response = GetParam().response});
  EXPECT_FALSE(kelvra::wait_for_server(server.port(), 1s));
  server.stop();
  const auto lines = server.request_lines();
  EXPECT_GE(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_EQ(line, kHealthRequest);
}

const ResponseCase kRejectedResponses[] = {
    {"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
    {"ServerError", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nfail"},
    // The informational status is not the answer; the final one is.
    {"ContinueThenServerError",
     "HTTP/1.1 100 Continue\r\n\r\n"
     "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"},
    {"NotHttp", "hello there\r\n\r\n"},
    {"ClosedWithoutAnswer", ""},
};
INSTANTIATE_TEST_SUITE_P(Statuses, RejectedResponse, testing::ValuesIn(kRejectedResponses),
                         CaseName);

TEST(WaitForServer, NothingListeningIsNotHealthy) {
  const std::uint16_t port = free_port();
  ASSERT_NE(port, 0);
  EXPECT_FALSE(kelvra::wait_for_server(port, 1s));
}

TEST(WaitForServer, ServerThatStartsLateIsFoundByALaterAttempt) {
  CannedServer server({.response = kOk, .listen_delay = 1s});
  ASSERT_NE(server.port(), 0);
  EXPECT_TRUE(kelvra::wait_for_server(server.port(), 20s));
  server.stop();
  EXPECT_EQ(server.request_lines(), std::vector<std::string>{kHealthRequest});
}

// Each attempt gives up after its own time limit, so a server that accepts
// and never answers still sees further attempts until the overall deadline.
TEST(WaitForServer, SilentServerGetsOneAttemptPerAttemptTimeout) {
  CannedServer server({.answer = Answer::Stall});
  EXPECT_FALSE(kelvra::wait_for_server(server.port(), 3s));
  server.stop();
  EXPECT_GE(server.connections(), 2);
  EXPECT_LE(server.connections(), 3);
}

// The deadline is only checked before an attempt: one started in time may be
// answered after it.
TEST(WaitForServer, AnswerArrivingAfterTheDeadlineStillCounts) {
  CannedServer server({.response = kOk, .answer_delay = 1500ms});
  EXPECT_TRUE(kelvra::wait_for_server(server.port(), 500ms));
  server.stop();
  EXPECT_EQ(server.connections(), 1);
}

// A proxy configured in the user's environment must not see, or break, the
// loopback health check.
TEST(WaitForServer, IgnoresProxyEnvironment) {
  CannedServer proxy({.response = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"});
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  ScopedEnv http_proxy("http_proxy", proxy_url.c_str());
  ScopedEnv all_proxy("ALL_PROXY", proxy_url.c_str());
  ScopedEnv all_proxy_lower("all_proxy", proxy_url.c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);

  CannedServer server({.response = kOk});
  EXPECT_TRUE(kelvra::wait_for_server(server.port(), 10s));
  proxy.stop();
  EXPECT_EQ(proxy.connections(), 0);
}
