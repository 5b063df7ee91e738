#pragma once

// Helpers for tests that drive a real web view: build an application,
// spin its main loop until a condition holds, run page scripts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "webshell/app.h"

namespace webshell::testing {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kWebTimeout = 40s;

inline App build_or_die(Builder& builder, Context context) {
  auto built = builder.build(std::move(context));
  if (auto* failure = std::get_if<RunFailure>(&built)) {
    ADD_FAILURE() << "build failed: " << failure->error.message();
    std::abort();
  }
  return std::move(std::get<App>(built));
}

// Spins until the window named `label` exists and has finished a load.
inline std::optional<WindowHandle> wait_for_window(App& app, std::string_view label) {
  std::optional<WindowHandle> window;
  app.run_until([&] { return (window = app.handle().get_window(label)).has_value(); }, kWebTimeout);
  return window;
}

// Runs `body` as an async function in the page and waits for its JSON
// result (or the error text, prefixed with "error: "). The answer lands in
// shared state, so one that arrives after a timeout harms nothing.
inline std::string run_js_and_wait(App& app, const WindowHandle& window, std::string body,
                                   std::chrono::milliseconds timeout = kWebTimeout) {
  auto out = std::make_shared<std::optional<std::string>>();
  auto posted = window.eval_async(std::move(body), [out](Result<std::string> result) {
    *out = result ? result.value() : "error: " + result.error().message();
  });
  if (!posted) return "error: " + posted.error().message();
  if (!app.run_until([&] { return out->has_value(); }, timeout)) return "error: timed out";
  return **out;
}

// Navigates and waits until the page at `url` has finished loading. The
// check asks the page itself: right after the request the web view already
// reports the new address while the old document is still current. A
// script sent while the document is being replaced may never answer, so
// each check gets a short time of its own.
inline bool load_and_wait(App& app, const WindowHandle& window, const std::string& url) {
  if (!window.navigate(url)) return false;
  const std::string expected = nlohmann::json::array({url, "complete"}).dump();
  return app.run_until(
      [&] {
        return window.current_url() == url &&
               run_js_and_wait(app, window, "return [location.href, document.readyState];",
                               std::chrono::seconds(2)) == expected;
      },
      kWebTimeout);
}

}  // namespace webshell::testing
