#pragma once

#include <chrono>
#include <string_view>

#include "webshell/app.h"

namespace kelvra {

using namespace std::chrono_literals;

// How long the local server has to become healthy after its launch.
inline constexpr std::chrono::seconds kReadinessTimeout = 45s;
// Pause of the fallback thread before it shows the remote desk.
inline constexpr std::chrono::milliseconds kFallbackDelay = 200ms;

// Points the main window's web view at `target`, then shows and focuses the
// window, whatever became of the navigation. Three requests, posted in that
// order; failures end in a log line or are dropped.
void navigate_and_show(const webshell::WindowHandle& window, std::string_view target);

// Body of the readiness thread: waits for the local server, then opens its
// root page, or the remote desk when it never became healthy.
void readiness_thread_main(webshell::WindowHandle window, std::chrono::milliseconds timeout);

// Body of the fallback thread, after a failed launch.
void fallback_thread_main(webshell::WindowHandle window);

}  // namespace kelvra
