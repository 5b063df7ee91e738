// The shell's built-in facilities, called the way pages call them: through
// the page plumbing of real web views in two windows, past the access
// decision, to the component and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/web_fixture.h"
#include "webshell/paths.h"

namespace {

namespace fs = std::filesystem;
using namespace webshell::testing;
using nlohmann::json;

constexpr char kPage[] = "<!doctype html><title>facilities</title><body>facilities</body>";
// Both windows load this address, and wait_loaded compares it character for character with the
// page's own location.href.
constexpr char kPageUrl[] = "app://localhost/index.html";
// Answered by plugin:app|identifier, and used as the last segment of the per-application
// directories that ResolveDirectoryFollowsTheUserDirectoryRules expects.
constexpr char kIdentifier[] = "dev.example.core-test";

// Every key the tests call, including ones no facility knows, so that the
// answers come from the facilities and not from the access decision.
const std::vector<std::string> kKeys = {"plugin:window|inner_size",
                                        "plugin:window|outer_size",
                                        "plugin:window|inner_position",
                                        "plugin:window|outer_position",
                                        "plugin:window|scale_factor",
                                        "plugin:window|title",
                                        "plugin:window|is_fullscreen",
                                        "plugin:window|is_minimized",
                                        "plugin:window|is_maximized",
                                        "plugin:window|is_focused",
                                        "plugin:window|is_decorated",
                                        "plugin:window|is_resizable",
                                        "plugin:window|is_maximizable",
                                        "plugin:window|is_minimizable",
                                        "plugin:window|is_closable",
                                        "plugin:window|is_visible",
                                        "plugin:window|is_enabled",
                                        "plugin:window|is_always_on_top",
                                        "plugin:window|theme",
                                        "plugin:window|get_all_windows",
                                        "plugin:window|activity_name",
                                        "plugin:window|scene_identifier",
                                        "plugin:window|current_monitor",
                                        "plugin:window|primary_monitor",
                                        "plugin:window|available_monitors",
                                        "plugin:window|monitor_from_point",
                                        "plugin:window|cursor_position",
                                        "plugin:window|set_size",
                                        "plugin:window|show",
                                        "plugin:window|close",
                                        "plugin:window|frobnicate",
                                        "plugin:webview|get_all_webviews",
                                        "plugin:webview|webview_position",
                                        "plugin:webview|webview_size",
                                        "plugin:webview|print",
                                        "plugin:app|name",
                                        "plugin:app|version",
                                        "plugin:app|identifier",
                                        "plugin:app|webshell_version",
                                        "plugin:app|bundle_type",
                                        "plugin:app|supports_multiple_windows",
                                        "plugin:app|register_listener",
                                        "plugin:app|remove_listener",
                                        "plugin:app|app_hide",
                                        "plugin:path|basename",
                                        "plugin:path|dirname",
                                        "plugin:path|extname",
                                        "plugin:path|is_absolute",
                                        "plugin:path|join",
                                        "plugin:path|normalize",
                                        "plugin:path|resolve",
                                        "plugin:path|resolve_directory",
                                        "plugin:event|listen",
                                        "plugin:event|unlisten",
                                        "plugin:event|emit",
                                        "plugin:event|emit_to",
                                        "plugin:resources|close",
                                        "plugin:image|new",
                                        "plugin:menu|new",
                                        "plugin:tray|new"};

// Builds one access rule per key, each with a single entry for the Local origin class. Every
// command a test sends is granted this way, so any rejection a test sees comes from the facility
// and not from the access decision.
webshell::AccessRules allow_local(const std::vector<std::string>& keys) {
  webshell::AccessRules rules;
  for (const auto& key : keys) {
    // Assignment replaces whatever the key held, so a key listed twice still ends with exactly one
    // entry.
    rules.allowed[key] = {
        webshell::AccessEntry{webshell::OriginClass::Local, "", {"*"}, {}, std::nullopt}};
  }
  return rules;
}

// The user's directories point into a scratch directory, and GDK draws at
// twice the size, so that physical and logical pixels differ. Both must be
// in place before GTK starts and before any thread reads the environment.
class FacilityEnvironment : public ::testing::Environment {
 public:
  // Only meaningful after SetUp has run. GoogleTest sets up global environments before the first
  // test, so every test can read it.
  static fs::path root() { return root_; }

  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX inside the buffer it is given, which is why it gets
    // pattern.data(). The rewritten pattern, not the template, becomes root_.
    std::string pattern = (fs::temp_directory_path() / "core-facilities-XXXXXX").string();
    // An assertion failing here makes the environment's setup fail, so no test runs against a
    // missing scratch directory.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // One subdirectory for each variable set below. XDG_BIN_HOME is unset rather than pointed
    // here, so the executable directory falls back to its default under HOME.
    for (const char* dir : {"home", "config", "data", "cache", "state", "tmp"}) {
      fs::create_directories(root_ / dir);
    }
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    ::unsetenv("XDG_BIN_HOME");
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("GDK_SCALE", "2", 1);
    // The file skips a comment line and has two XDG_DOWNLOAD_DIR lines, and the test expects the
    // later one ($HOME/Fetched) to win. The documents line has leading blanks and escaped quotes,
    // which must come back unescaped as /srv/docs "quoted". $HOME must expand to root_/home.
    std::ofstream(root_ / "config" / "user-dirs.dirs")
        << "# written by the test\n"
        << "XDG_DOWNLOAD_DIR=\"$HOME/Old Downloads\"\n"
        << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
        << "  XDG_DOCUMENTS_DIR=\"/srv/docs \\\"quoted\\\"\"\n";
  }

  // The error_code overload keeps a failed removal from throwing while the test program shuts
  // down.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  // Static so that the static root() can hand the path to tests, which have no pointer to the
  // environment object.
  static inline fs::path root_;
};

// Runs during static initialisation, so the environment is registered before RUN_ALL_TESTS starts.
// GoogleTest owns the object from then on, and the returned pointer is never used.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FacilityEnvironment);

// Outcome of one call made from a page. It is either the value the call resolved with or the text
// of its rejection.
struct Reply {
  bool ok = false;
  json value;  // the result, or the rejection text
};

// Each test gets a freshly built app with two hidden windows, main and other, both showing kPage.
// The helpers below run scripts in a window's page through run_js_and_wait and parse the JSON text
// that comes back. Every facility call goes through the page's window.__webshell_ipc__.invoke, so
// it crosses the same plumbing a real page uses.
class CoreFacilitiesTest : public ::testing::Test {
 protected:
  // SetUp fills in the configuration, the assets and the access rules, builds the app, and then
  // waits until both pages are loaded. Tests start only when both pages can make calls.
  void SetUp() override {
    webshell::Context context;
    // The product name is not what plugin:app|name answers. AppFacilityDescribesTheApplication
    // expects the package name set two lines below.
    context.config.product_name = "Core Test Product";
    context.config.version = "2.3.4-beta.1";
    context.config.identifier = kIdentifier;
    context.package.name = "Core Test";
    // The same string as config.version. plugin:app|version is expected to answer exactly
    // "2.3.4-beta.1", prerelease tag included.
    context.package.version = webshell::parse_semver("2.3.4-beta.1");

    // A size of 800x600 logical pixels. With GDK_SCALE=2 the window reports 1600x1200 physical
    // pixels.
    webshell::WindowConfig main;
    main.label = "main";
    main.url = kPageUrl;
    main.title = "Main Title";
    main.width = 800;
    main.height = 600;
    // Hidden windows make is_visible start as false, so ShowAndSetSizeChangeTheWindow can see show
    // take effect.
    main.visible = false;
    // other is a copy of main, so it differs only in the label, title and size set next; it loads
    // the same URL.
    webshell::WindowConfig other = main;
    other.label = "other";
    other.title = "Other Title";
    other.width = 400;
    other.height = 300;
    context.config.windows = {main, other};

    // Each asset holds a path, a MIME type and the bytes. The bytes point at the static kPage, and
    // assets_ lives as long as the fixture.
    assets_.push_back({"/index.html",
                       "text/html",
                       {reinterpret_cast<const std::uint8_t*>(kPage), sizeof(kPage) - 1}});
    context.assets = assets_;
    // Every key in kKeys is allowed for local pages, including plugin:window|frobnicate, so its
    // "not found" answer comes from the command lookup.
    context.access = allow_local(kKeys);

    webshell::Builder builder;
    app_.emplace(build_or_die(builder, std::move(context)));
    // For each label, first wait for the window to exist, then for its page to finish loading. An
    // ASSERT inside SetUp ends the test before its body runs.
    for (const char* label : {"main", "other"}) {
      auto window = wait_for_window(*app_, label);
      ASSERT_TRUE(window) << label;
      ASSERT_TRUE(wait_loaded(label, kPageUrl)) << label;
    }
  }

  // Dereferences without a check, so it is only called with "main" and "other", which SetUp has
  // already waited for.
  webshell::WindowHandle window(std::string_view label) {
    return *app_->handle().get_window(label);
  }

  // Asks the page itself: while a page is on its way, the window already
  // reports its address, but scripts still run in the document before it
  // (the initial empty one), which has no page plumbing.
  bool wait_loaded(std::string_view label, const std::string& url) {
    const std::string body = "return location.href + ' ' + document.readyState;";
    // True only if the page reported the URL as complete before kWebTimeout ran out. Callers
    // assert on this.
    return app_->run_until(
        [&] {
          return run_js_and_wait(*app_, window(label), body) == json(url + " complete").dump();
        },
        kWebTimeout);
  }

  // Parses with exceptions turned off. Output that is not JSON gives a discarded value plus a
  // recorded failure that shows the raw text, instead of throwing out of the test.
  json js(std::string_view label, const std::string& body) {
    const std::string out = run_js_and_wait(*app_, window(label), body);
    auto parsed = json::parse(out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << out;
    return parsed;
  }

  // Calls `key` from the page in the window `label`.
  Reply call(std::string_view label, const std::string& key, const json& args = json::object()) {
    // The key and the arguments are spliced in as JSON literals via dump(), so quotes inside them
    // stay escaped. A rejection is caught in the page and turned into {ok: false, value:
    // String(e)}, so a failed call still returns normally.
    const json out =
        js(label, "try { return {ok: true, value: await window.__webshell_ipc__.invoke(" +
                      json(key).dump() + ", " + args.dump() +
                      ")}; } catch (e) { return {ok: false, value: String(e)}; }");
    // A missing ok field counts as a rejection, and a missing value becomes null.
    return {out.value("ok", false), out.value("value", json(nullptr))};
  }

  // Records a failure if the call was rejected, but still returns the value so later expectations
  // in the test keep running.
  json ok(std::string_view label, const std::string& key, const json& args = json::object()) {
    Reply reply = call(label, key, args);
    EXPECT_TRUE(reply.ok) << key << " " << args << ": " << reply.value;
    return reply.value;
  }

  // The mirror of ok(): expects a rejection. A rejection value that is not a string is returned as
  // its JSON text, so it can still be compared with an expected message.
  std::string error(std::string_view label, const std::string& key,
                    const json& args = json::object()) {
    Reply reply = call(label, key, args);
    EXPECT_FALSE(reply.ok) << key << " " << args << " resolved with " << reply.value;
    // Returns the string itself when it is one, so comparisons with plain message text need no
    // quotes.
    return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
  }

  // Registers a page callback that collects what it gets under `sink` and
  // listens for `event` with it; returns the event id.
  json listen(std::string_view label, const std::string& sink, const std::string& event) {
    // Succeeds only if the facility accepts the event name. EventNamesOutsideTheAlphabetAreRefused
    // uses listen_args directly, so it can expect the rejection instead.
    return ok(label, "plugin:event|listen", listen_args(label, sink, event));
  }

  // First registers a page callback through register, which returns the handler value passed on to
  // listen. The callback creates window.received and the sink's array on first use (||=) and
  // appends each payload it gets.
  json listen_args(std::string_view label, const std::string& sink, const std::string& event) {
    const json handler = js(label,
                            "return window.__webshell_ipc__.register(p => "
                            "((window.received ||= {})[" +
                                json(sink).dump() + "] ||= []).push(p));");
    return {{"event", event}, {"handler", handler}};
  }

  // Gives an empty array while nothing has arrived, so the result always has a size.
  json received(std::string_view label, const std::string& sink) {
    return js(label,
              "return (window.received && window.received[" + json(sink).dump() + "]) || [];");
  }

  // Waits until `sink` holds `count` deliveries, and returns them.
  json wait_received(std::string_view label, const std::string& sink, std::size_t count) {
    // got is reassigned inside the predicate on every poll.
    json got;
    // The run_until result is ignored on purpose. After a timeout the last snapshot is returned,
    // so the caller's expectation shows what did arrive.
    app_->run_until([&] { return (got = received(label, sink)).size() >= count; }, kWebTimeout);
    return got;
  }

  // Holds the asset entries for the fixture's whole lifetime.
  std::vector<webshell::Asset> assets_;
  // An optional, so the app can be built in SetUp after the context is filled in. It is destroyed
  // along with the fixture.
  std::optional<webshell::App> app_;
};

// Worked numbers: main is 800x600 logical at scale 2, so it reports 1600x1200; other is 400x300,
// so it reports 800x600.
TEST_F(CoreFacilitiesTest, WindowQueriesAnswerFromTheWindowInPhysicalPixels) {
  // 2.0 comes from GDK_SCALE=2, set by FacilityEnvironment before GTK starts.
  EXPECT_EQ(ok("main", "plugin:window|scale_factor"), json(2.0));
  EXPECT_EQ(ok("main", "plugin:window|inner_size"), (json{{"width", 1600}, {"height", 1200}}));
  EXPECT_EQ(ok("main", "plugin:webview|webview_size"), (json{{"width", 1600}, {"height", 1200}}));
  // The web view fills its window from the origin, so its size equals the window's inner size.
  EXPECT_EQ(ok("main", "plugin:webview|webview_position"), (json{{"x", 0}, {"y", 0}}));

  // Each expected value follows from the WindowConfig set up in SetUp: the title as given, hidden
  // because visible is false, and the remaining flags at their defaults. A null theme means no
  // theme is reported.
  const std::vector<std::pair<std::string, json>> state = {
      {"title", "Main Title"}, {"is_visible", false},    {"is_decorated", true},
      {"is_resizable", true},  {"is_closable", true},    {"is_maximized", false},
      {"is_minimized", false}, {"is_fullscreen", false}, {"is_always_on_top", false},
      {"is_enabled", true},    {"is_maximizable", true}, {"is_minimizable", true},
      {"theme", nullptr},
  };
  // Each command is sent from main with no arguments, so it answers about main itself.
  for (const auto& [command, expected] : state) {
    EXPECT_EQ(ok("main", "plugin:window|" + command), expected) << command;
  }

  // A label picks another window than the caller.
  EXPECT_EQ(ok("main", "plugin:window|title", {{"label", "other"}}), "Other Title");
  // A label makes main ask about other's size: 400x300 logical becomes 800x600 physical.
  EXPECT_EQ(ok("main", "plugin:window|inner_size", {{"label", "other"}}),
            (json{{"width", 800}, {"height", 600}}));
  EXPECT_EQ(ok("other", "plugin:window|title"), "Other Title");

  // The order follows context.config.windows, main before other.
  EXPECT_EQ(ok("main", "plugin:window|get_all_windows"), json::array({"main", "other"}));
  EXPECT_EQ(ok("main", "plugin:webview|get_all_webviews"),
            json::parse(R"([{"label":"main","windowLabel":"main"},)"
                        R"({"label":"other","windowLabel":"other"}])"));
}

// Every case must be rejected, and messages are compared exactly, so any change to their wording
// must be made here too.
TEST_F(CoreFacilitiesTest, UnknownWindowsBadArgumentsAndUnsupportedCommandsAnswerErrors) {
  // The set_size case omits the Logical/Physical wrapper around width and height, and it is
  // refused. In the rid case, the string "7" is refused while the number 7 reaches the lookup and
  // gets "resource not found".
  const std::vector<std::tuple<std::string, json, std::string>> cases = {
      {"plugin:window|title", {{"label", "nope"}}, "window not found: nope"},
      {"plugin:webview|webview_size", {{"label", "nope"}}, "window not found: nope"},
      {"plugin:window|title",
       {{"label", 5}},
       "invalid args `label` for command `title`: expected a string"},
      {"plugin:window|activity_name", json::object(), "not supported on this platform"},
      {"plugin:window|scene_identifier", json::object(), "not supported on this platform"},
      {"plugin:window|close", json::object(), "not supported by this backend"},
      {"plugin:webview|print", json::object(), "not supported by this backend"},
      {"plugin:app|app_hide", json::object(), "not supported by this backend"},
      {"plugin:image|new", json::object(), "image is not supported by this backend"},
      {"plugin:menu|new", json::object(), "menu is not supported by this backend"},
      {"plugin:tray|new", json::object(), "tray is not supported by this backend"},
      {"plugin:resources|close", {{"rid", 7}}, "resource not found: 7"},
      {"plugin:resources|close",
       {{"rid", "7"}},
       "invalid args `rid` for command `close`: expected a non-negative 32-bit integer"},
      {"plugin:window|frobnicate", json::object(), "Command plugin:window|frobnicate not found"},
      {"plugin:window|set_size",
       {{"value", {{"width", 10}, {"height", 10}}}},
       "invalid args `value` for command `set_size`: expected {Logical: {width, height}} or "
       "{Physical: {width, height}}"},
  };
  // error() also records a failure if a case resolves instead of being rejected.
  for (const auto& [key, args, expected] : cases) {
    EXPECT_EQ(error("main", key, args), expected) << key << " " << args;
  }
  // Bytes are no arguments object.
  const json bytes = js("main", R"JS(
    try { await window.__webshell_ipc__.invoke('plugin:path|normalize', new Uint8Array([1]));
          return 'resolved'; } catch (e) { return String(e); })JS");
  // Passing a Uint8Array makes invoke send a bytes body, while normalize accepts only a JSON
  // object. The test expects the message to name what it got.
  EXPECT_EQ(bytes, "invalid args for command `normalize`: expected a JSON object, got bytes");
}

// Only shapes and relations are checked, since the real display decides how many monitors there
// are and where they sit.
TEST_F(CoreFacilitiesTest, MonitorsAndPointerComeFromTheDisplay) {
  const json monitors = ok("main", "plugin:window|available_monitors");
  ASSERT_TRUE(monitors.is_array());
  ASSERT_FALSE(monitors.empty());
  const json& first = monitors[0];
  // The scale comes from GDK_SCALE=2, the same as the windows' scale.
  EXPECT_EQ(first["scaleFactor"], 2.0);
  // At scale 2 every physical measure is an even number of pixels.
  for (const char* dim : {"width", "height"}) {
    EXPECT_GT(first["size"][dim].get<int>(), 0);
    // Logical sizes are doubled at scale 2, so an odd physical width or height would show that
    // scaling was skipped.
    EXPECT_EQ(first["size"][dim].get<int>() % 2, 0) << dim;
  }

  // A point 10 pixels right of and below the first monitor's origin.
  const json inside = {{"x", first["position"]["x"].get<int>() + 10},
                       {"y", first["position"]["y"].get<int>() + 10}};
  // The answer must equal the whole monitor object from available_monitors, not just its name.
  EXPECT_EQ(ok("main", "plugin:window|monitor_from_point", inside), first);
  // A point far outside any monitor resolves to null rather than being rejected.
  EXPECT_EQ(ok("main", "plugin:window|monitor_from_point", {{"x", -100000}, {"y", -100000}}),
            nullptr);
  // A missing y is an argument error that names the missing key.
  EXPECT_EQ(error("main", "plugin:window|monitor_from_point", {{"x", 1}}),
            "invalid args `y` for command `monitor_from_point`: command monitor_from_point "
            "missing required key y");

  // current_monitor must be one of the listed monitors. primary_monitor may also be null when the
  // display names no primary.
  const json current = ok("main", "plugin:window|current_monitor");
  EXPECT_NE(std::find(monitors.begin(), monitors.end(), current), monitors.end()) << current;
  const json primary = ok("main", "plugin:window|primary_monitor");
  EXPECT_TRUE(primary.is_null() ||
              std::find(monitors.begin(), monitors.end(), primary) != monitors.end())
      << primary;

  // The pointer's position is not fixed, so only the integer type of both coordinates is checked.
  const json cursor = ok("main", "plugin:window|cursor_position");
  EXPECT_TRUE(cursor["x"].is_number_integer() && cursor["y"].is_number_integer()) << cursor;
}

TEST_F(CoreFacilitiesTest, ShowAndSetSizeChangeTheWindow) {
  // main shows other through a label. The reply is null.
  EXPECT_EQ(ok("main", "plugin:window|show", {{"label", "other"}}), nullptr);
  // Waits on the backend's own window state, since showing may finish after the reply arrives.
  ASSERT_TRUE(app_->run_until([&] { return window("other").state().visible; }, kWebTimeout));
  EXPECT_EQ(ok("main", "plugin:window|is_visible", {{"label", "other"}}), true);

  // Asked from other's own page, so no label is needed.
  auto inner_size = [&] { return ok("other", "plugin:window|inner_size"); };
  // Logical 500x400 at scale 2 should become 1000x800 physical pixels.
  EXPECT_EQ(ok("other", "plugin:window|set_size",
               {{"value", {{"Logical", {{"width", 500}, {"height", 400}}}}}}),
            nullptr);
  json size;
  // Resizing is asynchronous, so the size is polled until it matches. size keeps the last answer
  // for the expectation that follows.
  app_->run_until(
      [&] {
        return (size = inner_size()) == json{{"width", 1000}, {"height", 800}};
      },
      kWebTimeout);
  EXPECT_EQ(size, (json{{"width", 1000}, {"height", 800}}));

  // Physical sizes are taken as they are: 600x500 stays 600x500.
  EXPECT_EQ(ok("other", "plugin:window|set_size",
               {{"value", {{"Physical", {{"width", 600}, {"height", 500}}}}}}),
            nullptr);
  app_->run_until(
      [&] {
        return (size = inner_size()) == json{{"width", 600}, {"height", 500}};
      },
      kWebTimeout);
  EXPECT_EQ(size, (json{{"width", 600}, {"height", 500}}));
}

// The handler values 3 and -1 are only checked as arguments. No page callback with those numbers
// is registered.
TEST_F(CoreFacilitiesTest, AppFacilityDescribesTheApplication) {
  // This is the package name, not the config's product_name.
  EXPECT_EQ(ok("main", "plugin:app|name"), "Core Test");
  EXPECT_EQ(ok("main", "plugin:app|version"), "2.3.4-beta.1");
  EXPECT_EQ(ok("main", "plugin:app|identifier"), kIdentifier);
  // Fixed by the library itself, not by the Context the test builds.
  EXPECT_EQ(ok("main", "plugin:app|webshell_version"), "0.1.0");
  // The test expects null for bundle_type.
  EXPECT_EQ(ok("main", "plugin:app|bundle_type"), nullptr);
  EXPECT_EQ(ok("main", "plugin:app|supports_multiple_windows"), true);
  EXPECT_EQ(ok("main", "plugin:app|register_listener", {{"event", "back-button"}, {"handler", 3}}),
            nullptr);
  EXPECT_EQ(ok("main", "plugin:app|remove_listener", {{"event", "back-button"}, {"handler", 3}}),
            nullptr);
  // -1 is refused because handler ids must be non-negative 32-bit integers.
  EXPECT_EQ(
      error("main", "plugin:app|register_listener", {{"event", "back-button"}, {"handler", -1}}),
      "invalid args `handler` for command `register_listener`: expected a non-negative "
      "32-bit integer");
}

// Cases compare the two path commands that take lists. join keeps appending after an absolute part
// ("/a/", "/b/", "" gives /a/b). resolve starts over at an absolute part ("/a", "/b", "c/" gives
// /b/c) and makes a relative result absolute against the current directory.
TEST_F(CoreFacilitiesTest, PathOperations) {
  struct Case {
    std::string command;
    json args;
    bool ok;
    // Compared as JSON, so booleans from is_absolute and strings from the other commands share
    // this field.
    json expected;  // the answer, or the rejection text
  };
  // Trailing separators are dropped before the last part is taken: "/a/b/" has basename b, and
  // "/a/b//" has dirname /a. ".bashrc" and "a." count as having no extension. normalize keeps a
  // leading ".." on a relative path and drops it at the root, and an empty path becomes ".".
  const std::vector<Case> cases = {
      {"basename", {{"path", "/a/b/c.txt"}}, true, "c.txt"},
      {"basename", {{"path", "/a/b/c.txt"}, {"ext", ".txt"}}, true, "c"},
      {"basename", {{"path", "/a/b/"}}, true, "b"},
      {"basename", {{"path", "dir/.txt"}, {"ext", ".txt"}}, true, ".txt"},
      {"basename", {{"path", "/"}}, false, "path has no file name"},
      {"basename", {{"path", "a/.."}}, false, "path has no file name"},
      {"basename", json::object(), false,
       "invalid args `path` for command `basename`: command basename missing required key path"},
      {"basename",
       {{"path", 3}},
       false,
       "invalid args `path` for command `basename`: expected a string"},
      {"dirname", {{"path", "/a/b/c.txt"}}, true, "/a/b"},
      {"dirname", {{"path", "/a/b//"}}, true, "/a"},
      {"dirname", {{"path", "/a"}}, true, "/"},
      {"dirname", {{"path", "a"}}, true, "."},
      {"dirname", {{"path", "/"}}, false, "path has no parent"},
      {"dirname", {{"path", ""}}, false, "path has no parent"},
      {"extname", {{"path", "a/b.tar.gz"}}, true, "gz"},
      {"extname", {{"path", "a/b.txt/"}}, true, "txt"},
      {"extname", {{"path", "/home/.bashrc"}}, false, "path has no extension"},
      {"extname", {{"path", "a/b"}}, false, "path has no extension"},
      {"extname", {{"path", "a."}}, false, "path has no extension"},
      {"join", {{"paths", {"a", "b", "../c"}}}, true, "a/c"},
      {"join", {{"paths", {"/a/", "/b/", ""}}}, true, "/a/b"},
      {"join", {{"paths", json::array()}}, true, "."},
      {"join",
       {{"paths", "a"}},
       false,
       "invalid args `paths` for command `join`: expected an array of strings"},
      {"normalize", {{"path", "/a//b/./c/../"}}, true, "/a/b"},
      {"normalize", {{"path", "a/.."}}, true, "."},
      {"normalize", {{"path", ""}}, true, "."},
      {"normalize", {{"path", "../x"}}, true, "../x"},
      {"normalize", {{"path", "/.."}}, true, "/"},
      {"is_absolute", {{"path", "/x"}}, true, true},
      {"is_absolute", {{"path", "x/y"}}, true, false},
      {"is_absolute", {{"path", ""}}, true, false},
      {"resolve", {{"paths", {"/a", "b", "../c"}}}, true, "/a/c"},
      {"resolve", {{"paths", {"/a", "/b", "c/"}}}, true, "/b/c"},
      {"resolve", {{"paths", {"x"}}}, true, (fs::current_path() / "x").string()},
  };
  // Both the ok flag and the value are checked, because expected holds either the answer or the
  // rejection text.
  for (const auto& c : cases) {
    Reply reply = call("main", "plugin:path|" + c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.args << ": " << reply.value;
    EXPECT_EQ(reply.value, c.expected) << c.command << " " << c.args;
  }
}

TEST_F(CoreFacilitiesTest, ResolveDirectoryFollowsTheUserDirectoryRules) {
  // Expected paths are built from the scratch root set up by FacilityEnvironment.
  const fs::path root = FacilityEnvironment::root();
  const std::string home = (root / "home").string();
  // appData and appLocalData both resolve to the same data/<identifier> directory.
  const std::string app_data = (root / "data" / kIdentifier).string();
  // The resource directory is whatever webshell::resource_dir reports, so the test compares
  // against that call.
  auto resource = webshell::resource_dir();
  ASSERT_TRUE(resource);
  // executable falls back to $HOME/.local/bin because XDG_BIN_HOME is unset. desktop falls back to
  // $HOME/Desktop because user-dirs.dirs does not name it. download comes from the later of its
  // two lines. A path argument is normalized and joined under the directory, and "." gives the
  // directory itself.
  const std::vector<std::pair<json, std::string>> found = {
      {{{"directory", "home"}}, home},
      {{{"directory", "config"}}, (root / "config").string()},
      {{{"directory", "appConfig"}}, (root / "config" / kIdentifier).string()},
      {{{"directory", "appData"}}, app_data},
      {{{"directory", "appLocalData"}}, app_data},
      {{{"directory", "appCache"}}, (root / "cache" / kIdentifier).string()},
      {{{"directory", "appLog"}}, (root / "state" / kIdentifier).string()},
      {{{"directory", "executable"}}, home + "/.local/bin"},
      {{{"directory", "temp"}}, (root / "tmp").string()},
      {{{"directory", "resource"}}, resource.value().string()},
      {{{"directory", "desktop"}}, home + "/Desktop"},
      {{{"directory", "download"}}, home + "/Fetched"},
      {{{"directory", "document"}}, "/srv/docs \"quoted\""},
      {{{"directory", "appData"}, {"path", "logs/x.txt"}}, app_data + "/logs/x.txt"},
      {{{"directory", "appData"}, {"path", "a/../b/"}}, app_data + "/b"},
      {{{"directory", "appData"}, {"path", "."}}, app_data},
  };
  for (const auto& [args, expected] : found) {
    EXPECT_EQ(ok("main", "plugin:path|resolve_directory", args), expected) << args;
  }

  // A relative path whose ".." climbs above the directory is refused, even when it does so after
  // going down first (a/../../x). An absolute path is refused outright, and so is an unknown
  // directory name.
  const std::vector<std::pair<json, std::string>> refused = {
      {{{"directory", "appData"}, {"path", "../escape"}},
       "invalid args `path` for command `resolve_directory`: the path leaves the directory"},
      {{{"directory", "appData"}, {"path", "a/../../x"}},
       "invalid args `path` for command `resolve_directory`: the path leaves the directory"},
      {{{"directory", "appData"}, {"path", "/etc/passwd"}},
       "invalid args `path` for command `resolve_directory`: expected a path relative to the "
       "directory"},
      {{{"directory", "nope"}},
       "invalid args `directory` for command `resolve_directory`: unknown directory `nope`"},
  };
  for (const auto& [args, expected] : refused) {
    EXPECT_EQ(error("main", "plugin:path|resolve_directory", args), expected) << args;
  }
}

// The payload has to arrive unchanged, and nothing in it may run as script in the receiving page.
TEST_F(CoreFacilitiesTest, EmitReachesListenersWithThePayloadIntact) {
  // The listen id is an unsigned integer and comes back in each delivery.
  const json id = listen("main", "a", "ping");
  ASSERT_TRUE(id.is_number_unsigned()) << id;
  // A payload that would break out of a script if it were spliced in.
  const json payload = {{"n", 1}, {"text", "</script>\u2028'\");window.pwned=1;//\\"}};
  // emit resolves with null before delivery. The payload reaches the page later, so the test waits
  // for it.
  EXPECT_EQ(ok("main", "plugin:event|emit", {{"event", "ping"}, {"payload", payload}}), nullptr);
  // A delivery carries the event name, the listener id and the payload, compared as JSON.
  EXPECT_EQ(wait_received("main", "a", 1),
            json::array({{{"event", "ping"}, {"id", id}, {"payload", payload}}}));
  // window.pwned is still undefined, so the text in the payload was never run.
  EXPECT_EQ(js("main", "return typeof window.pwned;"), "undefined");
}

// Targets can be given as a bare window label or as a {kind, label} object. Both forms must reach
// only the named window.
TEST_F(CoreFacilitiesTest, EmitToReachesOnlyTheTargetWindow) {
  listen("main", "a", "ping");
  listen("other", "b", "ping");
  ok("main", "plugin:event|emit_to", {{"target", "other"}, {"event", "ping"}, {"payload", 1}});
  ok("main", "plugin:event|emit_to",
     {{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}},
      {"event", "ping"},
      {"payload", 2}});
  ok("main", "plugin:event|emit_to", {{"target", "other"}, {"event", "ping"}, {"payload", 3}});

  // Deliveries into one page run in the order they were sent, so once the
  // last one is there an earlier stray one would be too.
  auto payloads = [](const json& deliveries) {
    // Keeps only the payloads, so deliveries can be compared in order without their ids.
    json out = json::array();
    for (const auto& d : deliveries) out.push_back(d["payload"]);
    return out;
  };
  // main received only payload 2, sent to it as a WebviewWindow target.
  EXPECT_EQ(payloads(wait_received("main", "a", 1)), json::array({2}));
  // other received 1 and 3, in the order they were sent.
  EXPECT_EQ(payloads(wait_received("other", "b", 2)), json::array({1, 3}));

  // An object target whose kind is not recognised is rejected as an argument error.
  EXPECT_EQ(
      error("main", "plugin:event|emit_to", {{"target", {{"kind", "Nowhere"}}}, {"event", "ping"}}),
      "invalid args `target` for command `emit_to`: expected a window label or {kind, label}");
}

TEST_F(CoreFacilitiesTest, UnlistenStopsDelivery) {
  // The id returned by listen is the value unlisten takes as eventId.
  const json first = listen("main", "a", "ping");
  listen("main", "b", "ping");
  // Only the listener for sink a is removed. The listener for b on the same event stays.
  EXPECT_EQ(ok("main", "plugin:event|unlisten", {{"event", "ping"}, {"eventId", first}}), nullptr);
  ok("main", "plugin:event|emit", {{"event", "ping"}, {"payload", "x"}});
  // Listeners are served in the order they were added: "a" before "b".
  EXPECT_EQ(wait_received("main", "b", 1).size(), 1u);
  // Checked only after b has received its delivery. Since listeners are served in order, a
  // delivery to a would have arrived first.
  EXPECT_EQ(received("main", "a"), json::array());
}

TEST_F(CoreFacilitiesTest, EventNamesOutsideTheAlphabetAreRefused) {
  // The names cover empty, a space, a dot, markup, a quote that could break out of a script, and a
  // non-ASCII letter. listen must refuse all of them with the full message.
  for (const std::string name : {"", "two words", "a.b", "<script>", "x\");alert(1);(\"", "é"}) {
    const std::string listen_error =
        error("main", "plugin:event|listen", listen_args("main", "a", name));
    EXPECT_EQ(listen_error,
              "invalid args `event` for command `listen`: event names must be non-empty and may "
              "only hold alphanumeric characters, `-`, `/`, `:` and `_`")
        << name;
    // emit checks the name too. Only the start of its message is compared.
    EXPECT_TRUE(
        error("main", "plugin:event|emit", {{"event", name}}).starts_with("invalid args `event`"))
        << name;
  }
  // Every character the message allows, used together in one name, is accepted.
  EXPECT_TRUE(listen("main", "a", "Aa0-/:_").is_number());
}

// main listens for "old" from its first page, then navigates. The new page's callback for "fresh"
// may get the same handler number the old page's callback had.
TEST_F(CoreFacilitiesTest, ANewPageDoesNotGetTheOldPagesEvents) {
  listen("main", "a", "old");
  // The new page numbers its callbacks from one again, like the old one.
  const std::string second = std::string(kPageUrl) + "?second";
  // The query string makes the new address differ from the old one, so wait_loaded waits for the
  // new page and not the old one.
  ASSERT_TRUE(window("main").navigate(second));
  ASSERT_TRUE(wait_loaded("main", second));
  listen("main", "b", "fresh");
  // "old" is emitted first. Deliveries into a page keep their order, so a stale delivery would
  // show up no later than the fresh one.
  ok("main", "plugin:event|emit", {{"event", "old"}, {"payload", "stale"}});
  ok("main", "plugin:event|emit", {{"event", "fresh"}, {"payload", "ok"}});
  const json got = wait_received("main", "b", 1);
  // Exactly one delivery reaches sink b. Anything from the old listener would make this two.
  ASSERT_EQ(got.size(), 1u) << got;
  EXPECT_EQ(got[0]["payload"], "ok");
}

}  // namespace
