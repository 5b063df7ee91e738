// The main window as the shipped configuration creates it, in a real
// WebKitGTK web view, and the embedded files served on the app scheme.
#include <gtest/gtest.h>

#include <vector>

#include "generated_context.h"
#include "support/web_fixture.h"

namespace {

using namespace webshell::testing;

// The page's bytes are served without the terminating NUL: sizeof minus one leaves exactly the
// markup as the body.
constexpr char kTestPage[] = "<!doctype html><title>test</title><body>test page</body>";

// Gathers the generated assets plus the test page in the caller's vector. The context's asset list
// is then pointed at that vector, so the vector has to stay alive as long as the app built from
// the context.
webshell::Context context_with_test_page(std::vector<webshell::Asset>& storage) {
  webshell::Context context = kelvra_generated_context();
  storage.assign(context.assets.begin(), context.assets.end());
  storage.push_back({"/test/index.html", "text/html",
                     {reinterpret_cast<const std::uint8_t*>(kTestPage), sizeof(kTestPage) - 1}});
  context.assets = storage;
  return context;
}

class MainWindowTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp stops the test before its body runs, so the tests below can
  // dereference window_ without checking it.
  void SetUp() override {
    webshell::Builder builder;
    app_.emplace(build_or_die(builder, context_with_test_page(assets_)));
    window_ = wait_for_window(*app_, "main");
    ASSERT_TRUE(window_);
  }

  // Members are destroyed in reverse order, so app_ goes before assets_ and the asset list
  // outlives the app that serves it.
  std::vector<webshell::Asset> assets_;
  std::optional<webshell::App> app_;
  std::optional<webshell::WindowHandle> window_;
};

TEST_F(MainWindowTest, StartsHiddenOnBlankPageAtConfiguredSize) {
  // A window that has not been shown stays on about:blank. The test waits for that URL before it
  // reads the window state.
  ASSERT_TRUE(app_->run_until([&] { return window_->current_url() == "about:blank"; }, kWebTimeout));
  auto state = window_->state();
  EXPECT_FALSE(state.visible);
  EXPECT_EQ(state.title, "KELVRA");
  EXPECT_EQ(state.inner_size.width, 1440);
  EXPECT_EQ(state.inner_size.height, 900);
  // Script results come back JSON-encoded, so a missing bridge object reads as the quoted string
  // "undefined".
  EXPECT_EQ(run_js_and_wait(*app_, *window_, "return typeof window.__WEBSHELL__;"), "\"undefined\"");
}

TEST_F(MainWindowTest, ShownWindowIsCentredAndCannotShrinkBelowMinimum) {
  ASSERT_TRUE(window_->show());
  ASSERT_TRUE(app_->run_until([&] { return window_->state().visible; }, kWebTimeout));
  // Xvfb's screen is 1920x1080 and there is no window manager to move it.
  auto shown = window_->state();
  EXPECT_EQ(shown.inner_size.width, 1440);
  // With nothing moving the window, it is placed at (screen width - outer width) / 2. For example,
  // an outer width of 1440 gives x = 240.
  EXPECT_EQ(shown.outer_position.x, (1920 - shown.outer_size.width) / 2);

  // The request for 400x300 is below the minimum size. The test waits for the width to leave 1440,
  // then expects the size to be clamped to 960x640 instead of the requested values.
  ASSERT_TRUE(window_->set_size({400, 300}));
  ASSERT_TRUE(app_->run_until([&] { return window_->state().inner_size.width != 1440; }, kWebTimeout));
  EXPECT_EQ(window_->state().inner_size.width, 960);
  EXPECT_EQ(window_->state().inner_size.height, 640);
}

TEST_F(MainWindowTest, AppSchemeServesEmbeddedFilesByExactPath) {
  ASSERT_TRUE(load_and_wait(*app_, *window_, "app://localhost/test/index.html"));
  // The PNG's IHDR holds width and height as big-endian 32-bit numbers.
  const std::string png_size = R"JS(
    const response = await fetch('/downloads/app-icon-256.png');
    const bytes = new Uint8Array(await response.arrayBuffer());
    const view = new DataView(bytes.buffer);
    return [response.status, response.headers.get('content-type'),
            bytes.length, view.getUint32(16), view.getUint32(20)];
  )JS";
  // Width and height sit at byte offsets 16 and 20: after the 8-byte signature and the IHDR
  // chunk's 4-byte length and 4-byte type. 18428 is the whole file's length.
  EXPECT_EQ(run_js_and_wait(*app_, *window_, png_size), "[200,\"image/png\",18428,256,256]");

  const std::string missing = R"JS(
    const results = [];
    for (const path of ['/downloads/missing.png', '/downloads/', '/downloads/app-icon-256.png?x=1',
                        '/DOWNLOADS/app-icon-256.png']) {
      try { const r = await fetch(path); results.push(path + ' ' + r.status); }
      catch (e) { results.push(path + ' failed'); }
    }
    return results;
  )JS";
  // Paths are matched exactly. A missing file, a bare directory and a different letter case all
  // make fetch reject rather than return an error status. A query string is not part of the match,
  // so that request still gets 200.
  EXPECT_EQ(run_js_and_wait(*app_, *window_, missing),
            R"(["/downloads/missing.png failed","/downloads/ failed",)"
            R"("/downloads/app-icon-256.png?x=1 200","/DOWNLOADS/app-icon-256.png failed"])");
}

}  // namespace
