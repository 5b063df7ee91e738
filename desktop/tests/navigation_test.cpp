// navigate_and_show in a real web view: the window is shown and focused
// whatever became of the navigation, and failures end in one log line.
#include <gtest/gtest.h>

#include <thread>

#include "generated_context.h"
#include "navigation.h"
#include "support/log_capture.h"
#include "support/web_fixture.h"

namespace {

using namespace webshell::testing;

// Registering the environment at static initialisation lets gtest set it up before any test in
// this binary runs.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new kelvra::testing::LogEnvironment);

constexpr char kPage[] = "<!doctype html><title>target</title><body>target</body>";

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    webshell::Context context = kelvra_generated_context();
    assets_.assign(context.assets.begin(), context.assets.end());
    // The target page is added next to the generated assets. assets_ keeps the list alive for as
    // long as the app uses it.
    assets_.push_back({"/target.html", "text/html",
                       {reinterpret_cast<const std::uint8_t*>(kPage), sizeof(kPage) - 1}});
    context.assets = assets_;
    webshell::Builder builder;
    app_.emplace(build_or_die(builder, std::move(context)));
    window_ = wait_for_window(*app_, "main");
    ASSERT_TRUE(window_);
  }

  // Calls navigate_and_show from another thread, as the readiness and
  // fallback threads do, and spins the loop until the window is visible.
  std::string navigate_from_thread(const std::string& target) {
    return kelvra::testing::capture_console([&] {
      // The lambda captures copies of the handle and the target, so the thread never reads the
      // fixture. join() returns only after the call has finished, and only then is the event loop
      // spun.
      std::thread([window = *window_, target] { kelvra::navigate_and_show(window, target); }).join();
      // The result of run_until is not checked here; each test asserts visibility itself.
      app_->run_until([&] { return window_->state().visible; }, kWebTimeout);
    });
  }

  std::vector<webshell::Asset> assets_;
  std::optional<webshell::App> app_;
  std::optional<webshell::WindowHandle> window_;
};

TEST_F(NavigationTest, ValidTargetIsLoadedAndWindowShown) {
  EXPECT_EQ(navigate_from_thread("app://localhost/target.html"), "");
  EXPECT_TRUE(window_->state().visible);
  ASSERT_TRUE(app_->run_until(
      [&] { return window_->current_url() == "app://localhost/target.html"; }, kWebTimeout));
}

TEST_F(NavigationTest, InvalidTargetIsLoggedAndWindowStillShownOnBlankPage) {
  // The target has no scheme, so it cannot be parsed as a URL.
  const std::string out = navigate_from_thread("desk.kelvra.ai");
  EXPECT_TRUE(out.starts_with("ERROR [window] invalid target url desk.kelvra.ai: ")) << out;
  // A single newline in the captured text means the failure produced exactly one log line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_TRUE(window_->state().visible);
  // The failed navigation leaves the window on the blank page it started with.
  EXPECT_EQ(window_->current_url(), "about:blank");
}

TEST_F(NavigationTest, RequestsAfterTheLoopEndedAreLoggedOrDropped) {
  // Calling exit before run makes run return 0 at once. Any navigate_and_show after that has no
  // loop to serve it and may only log.
  app_->handle().exit(0);
  auto outcome = app_->run();
  ASSERT_EQ(std::get<int>(outcome), 0);
  const std::string out = kelvra::testing::capture_console(
      [&] { kelvra::navigate_and_show(*window_, "app://localhost/target.html"); });
  EXPECT_EQ(out, "ERROR [window] navigate failed: the event loop has ended\n");
}

}  // namespace
