/*
 * Decides where the main window goes and sends it there. The readiness thread waits for the local
 * server and opens its root page, or the remote desk if the wait runs out. The fallback thread
 * opens the remote desk after a short pause. Both finish in navigate_and_show, which shows and
 * focuses the window whether or not the navigation was placed.
 */
#include "navigation.h"

#include <thread>

#include "log_target.h"
#include "readiness.h"
#include "server_contract.h"
#include "webshell/url.h"

namespace kelvra {

namespace {

// A duration in its debugging form: "45s", "1.5s", "500ms".
std::string debug_duration(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
  if (ms < 1000) return fmt::format("{}ms", ms);
  // This branch is for values over a second that are not whole seconds: 1500 ms formats as "1.500"
  // and is trimmed to "1.5s", and the nonzero remainder keeps the trimming from reaching the
  // point.
  std::string text = fmt::format("{:.3f}", static_cast<double>(ms) / 1000.0);
  while (text.back() == '0') text.pop_back();
  return text + "s";
}

}  // namespace

void navigate_and_show(const webshell::WindowHandle& window, std::string_view target) {
  // An unparsable target is only logged, and the window is still shown and focused below.
  auto url = webshell::parse_url(target);
  if (!url) {
    KD_LOG(Error, "[window] invalid target url {}: {}", target, url.error().message());
  } else if (auto navigated = window.navigate(url->href()); !navigated) {
    KD_LOG(Error, "[window] navigate failed: {}", navigated.error().message());
  }
  // Shown and focused in every case; a request that cannot be placed (the
  // application is shutting down) is dropped.
  (void)window.show();
  (void)window.set_focus();
}

void readiness_thread_main(webshell::WindowHandle window, std::chrono::milliseconds timeout) {
  std::string target;
  // The whole timeout goes to a single wait, so the fallback target is chosen only once that time
  // has passed.
  if (wait_for_server(kServerPort, timeout)) {
    target = local_root_url(kServerPort);
    KD_LOG(Info, "[server] healthy — opening /");
  } else {
    target = std::string(kRemoteDeskUrl);
    KD_LOG(Error, "[server] did not become healthy within {}; falling back to {}",
           debug_duration(timeout), kRemoteDeskUrl);
  }
  navigate_and_show(window, target);
}

void fallback_thread_main(webshell::WindowHandle window) {
  std::this_thread::sleep_for(kFallbackDelay);
  navigate_and_show(window, kRemoteDeskUrl);
}

}  // namespace kelvra
