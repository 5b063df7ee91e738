#include "readiness.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "server_contract.h"

namespace kelvra {
namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// curl_easy_init would initialise the library itself on first use, but that
// implicit path is not thread-safe; doing it once here is.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct AttemptState {
  CURL* handle = nullptr;
  // The status of the final (non-informational) response, set once its header
  // block is complete; 0 while none has arrived.
  long final_status = 0;
};

// The status and headers are all an attempt needs. Once the header block of
// the final response is complete, the transfer is stopped here, so the body
// is never read and a server that stalls after its headers cannot hold the
// attempt open until the timeout.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<AttemptState*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;

  long status = 0;
  curl_easy_getinfo(state->handle, CURLINFO_RESPONSE_CODE, &status);
  // An informational block (100 Continue and the like) is followed by the
  // real response; keep reading.
  if (status < 200) return length;
  state->final_status = status;
  return 0;  // Aborts the transfer with CURLE_WRITE_ERROR.
}

// Never reached while on_header stops at the end of the headers; it stands
// guard so that no body byte is ever read, nor written to standard output by
// libcurl's default writer.
size_t on_body(char*, size_t, size_t, void*) {
  return 0;
}

enum class Health { Ready, NotReady };

Health attempt(const std::string& url) {
  CurlEasy handle(curl_easy_init());
  if (!handle) return Health::NotReady;

  AttemptState state;
  state.handle = handle.get();
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(kAttemptTimeout.count()));
  // The server is on loopback: a proxy from http_proxy/ALL_PROXY would only
  // get in the way. An empty proxy string stops libcurl consulting them.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // The wait runs on a background thread; libcurl must not use signals for
  // its timeouts there.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Redirects keep libcurl's default of not being followed, so the first
  // final header block is the final response: a redirect answers by itself.
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);

  // The result code is not consulted: a complete header block is a response
  // whatever happened after it (stopping there ourselves shows up as
  // CURLE_WRITE_ERROR), and without one there is no status to judge.
  curl_easy_perform(h);
  return state.final_status > 0 && state.final_status < 400 ? Health::Ready : Health::NotReady;
}

}  // namespace

bool wait_for_server(std::uint16_t port, std::chrono::milliseconds timeout) {
  init_curl_once();
  const std::string url = health_url(port);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (attempt(url) == Health::Ready) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace kelvra
