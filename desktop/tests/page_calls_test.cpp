// Page-to-native calls in a real WebKit web view: the shipped access rules,
// the application's own command, the error hook and link opening.
#include <gtest/gtest.h>
#include <signal.h>

#include <mutex>
#include <thread>

#include "generated_context.h"
#include "script_errors.h"
#include "support/log_capture.h"
#include "support/static_http_server.h"
#include "support/web_fixture.h"
#include "webshell/shell_facility.h"

namespace {

using namespace webshell::testing;
using kelvra::testing::StaticHttpServer;

// The environment is registered at static initialisation so gtest sets it up before these tests
// run.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new kelvra::testing::LogEnvironment);

// A page that offers the page-side bridge object the error hook looks for,
// and keeps what it would send so the report texts can be read back.
constexpr char kHookPage[] = R"(<!doctype html><title>hook</title>
<script>
  window.reports = [];
  window.__WEBSHELL__ = { core: { invoke: function (cmd, args) {
    window.reports.push(args.message);
    return new Promise(function () {});
  } } };
</script><body>hook</body>)";

// The links cover several cases: a _blank link with a nested span, and a same-window link to the
// test server whose origin start() fills in. There is also a named target, plus _blank links with
// data, file, a malformed mailto and tel addresses.
constexpr char kLinksPage[] = R"(<!doctype html><title>links</title>
<body>
<a id="blank" href="https://example.com/docs" target="_blank"><span id="nested">docs</span></a>
<a id="self" href="@ORIGIN@/next.html">next</a>
<a id="other-target" href="https://example.com/x" target="other">x</a>
<a id="data" href="data:text/plain,hi" target="_blank">data</a>
<a id="file" href="file:///etc/hostname" target="_blank">file</a>
<a id="mailto-bad" href="mailto:%20someone" target="_blank">mail</a>
<a id="tel" href="tel:123" target="_blank">tel</a>
</body>)";

// The base element makes the relative href resolve under the base address, not under the app
// scheme.
constexpr char kBasePage[] = R"(<!doctype html><title>base</title><base href="https://example.com/app/">
<body><a id="relative" href="guide.html" target="_blank">guide</a></body>)";

const std::uint8_t* bytes(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

// Each search resumes just past the text that was inserted. If the replacement contains the
// pattern, it is therefore not matched again. Each occurrence of "@ORIGIN@" is replaced once.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

class PageCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { start("main"); }

  // Subclasses call this with another label to build the same app with a differently named first
  // window.
  void start(const std::string& label) {
    // The links asset points into links_page_'s buffer. The string must be filled before that
    // asset is created and left unchanged afterwards.
    links_page_ = replace_all(kLinksPage, "@ORIGIN@", server_.origin());
    webshell::Context context = kelvra_generated_context();
    // at(0) throws if the configuration lists no windows.
    context.config.windows.at(0).label = label;
    assets_.assign(context.assets.begin(), context.assets.end());
    assets_.push_back({"/test/index.html", "text/html", {bytes(kHookPage), sizeof(kHookPage) - 1}});
    assets_.push_back({"/test/links.html", "text/html",
                       {bytes(links_page_.c_str()), links_page_.size()}});
    assets_.push_back({"/test/base.html", "text/html", {bytes(kBasePage), sizeof(kBasePage) - 1}});
    context.assets = assets_;

    webshell::Builder builder;
    // The opener is replaced by a recorder that returns success. Each address it is given is
    // appended under opened_mutex_, and opened() copies the list under the same lock.
    builder.component(webshell::shell_facility({.opener = [this](const std::string& address) {
      std::lock_guard lock(opened_mutex_);
      opened_.push_back(address);
      return webshell::Result<void>();
    }}));
    // These two registrations are how report_js_error and the error hook reach the page.
    builder.invoke_handler(&kelvra::handle_command);
    builder.on_page_load(&kelvra::on_page_load);
    app_.emplace(build_or_die(builder, std::move(context)));
    window_ = wait_for_window(*app_, label);
    ASSERT_TRUE(window_);
  }

  // Calls a command from the page; "ok: <json>" or "err: <text>".
  std::string call(const std::string& command, const std::string& args_json = "{}") {
    // The command name is JSON-encoded into a string literal. args_json is spliced in as a raw
    // script expression, which is why tests can pass object literals or a Uint8Array.
    return text_of(run_js_and_wait(*app_, *window_, R"(
      try {
        return 'ok: ' + JSON.stringify(await window.__webshell_ipc__.invoke()" +
                                                 nlohmann::json(command).dump() + ", " + args_json + R"());
      } catch (e) { return 'err: ' + String(e); })"));
  }

  // The text a script returned (its JSON form otherwise).
  static std::string text_of(const std::string& json) {
    // With exceptions disabled, bad input parses to a discarded value, which is not a string. In
    // that case the raw JSON is returned unchanged.
    auto value = nlohmann::json::parse(json, nullptr, false);
    return value.is_string() ? value.get<std::string>() : json;
  }

  std::string js(const std::string& body) { return run_js_and_wait(*app_, *window_, body); }

  std::vector<std::string> opened() {
    std::lock_guard lock(opened_mutex_);
    return opened_;
  }

  // Clicks an element, then makes one more page call: calls are answered in
  // order, so once it returns any open request of the click has been handled.
  void click(const std::string& id) {
    js("document.getElementById(" + nlohmann::json(id).dump() + ").click(); return null;");
    call("plugin:app|name");
  }

  // The server offers several routes on a second origin: a remote page, a target for same-window
  // navigation and a copy of a _blank link. It also serves a script that throws from a timer.
  StaticHttpServer server_{{
      {"/remote.html", {"text/html", "<!doctype html><title>remote</title><body>remote</body>"}},
      {"/next.html", {"text/html", "<!doctype html><title>next</title><body>next</body>"}},
      {"/links.html", {"text/html", "<!doctype html><body><a id=\"blank\" "
                                    "href=\"https://example.com/docs\" target=\"_blank\">x</a>"}},
      {"/throws.js", {"text/javascript", "setTimeout(function () { throw new Error('hidden'); });"}},
  }};
  std::string links_page_;
  std::vector<webshell::Asset> assets_;
  std::optional<webshell::App> app_;
  std::optional<webshell::WindowHandle> window_;
  std::mutex opened_mutex_;
  std::vector<std::string> opened_;
};

TEST_F(PageCallsTest, LocalPageInMainWindow) {
  ASSERT_TRUE(load_and_wait(*app_, *window_, "app://localhost/test/index.html"));
  // Only when the check fails is the call repeated, to put its text in the message.
  EXPECT_TRUE(call("plugin:window|inner_size").starts_with("ok: {\"height\":")) << call("plugin:window|inner_size");
  // The refused set includes commands from facilities that do allow other commands, plus an
  // unknown facility. All of them get the same ACL text. An unknown application command is
  // answered with "not found" instead.
  for (const char* refused : {"plugin:window|close", "plugin:log|log", "plugin:shell|stdin_write",
                              "plugin:window|set_size", "plugin:nonexistent|thing"}) {
    EXPECT_EQ(call(refused), std::string("err: Command ") + refused + " not allowed by ACL");
  }
  EXPECT_EQ(call("no_such_app_command"), "err: Command no_such_app_command not found");
}

TEST_F(PageCallsTest, ReportJsErrorWritesOneLineOrRejectsBadArguments) {
  ASSERT_TRUE(load_and_wait(*app_, *window_, "app://localhost/test/index.html"));
  std::string result;
  std::string out = kelvra::testing::capture_console(
      [&] { result = call("report_js_error", R"({message: "first line\nsecond line  "})"); });
  EXPECT_EQ(result, "ok: null");
  EXPECT_EQ(out, "ERROR [webview-js] first line\nsecond line  \n");

  struct Case {
    const char* args;
    const char* rejection;
  };
  const std::string prefix = "err: invalid args `message` for command `report_js_error`: ";
  // Each bad argument shape is rejected with a type or missing-key message, and nothing is logged
  // for any of them.
  for (const Case& c : {
           Case{"{message: 5}", "invalid type: integer `5`, expected a string"},
           Case{"{message: null}", "invalid type: null, expected a string"},
           Case{"{message: ['a']}", "invalid type: sequence, expected a string"},
           Case{"{}", "command report_js_error missing required key message"},
           Case{"new Uint8Array([1, 2])",
                "command report_js_error expected a value for key message but the IPC call used a "
                "bytes payload"},
       }) {
    SCOPED_TRACE(c.args);
    out = kelvra::testing::capture_console([&] { result = call("report_js_error", c.args); });
    EXPECT_EQ(result, prefix + c.rejection);
    EXPECT_EQ(out, "");
  }
}

TEST_F(PageCallsTest, MalformedMessagesAreAnsweredNotObeyed) {
  ASSERT_TRUE(load_and_wait(*app_, *window_, "app://localhost/test/index.html"));
  // Straight to the message handler, past the plumbing: every post still
  // gets an answer, and nothing runs.
  const std::string replies = js(R"(
    const post = (m) => window.webkit.messageHandlers.webshellIpc.postMessage(m);
    const out = [];
    for (const m of ['not json', '{}', JSON.stringify({cmd: 'report_js_error', args: {message: 'x'}}),
                     JSON.stringify({key: 'guess', cmd: 'report_js_error', args: {message: 'x'}}),
                     42, {cmd: 'x'}]) {
      try { out.push(JSON.parse(await post(m)).payload); } catch (e) { out.push('threw'); }
    }
    return out;)");
  EXPECT_EQ(replies, R"(["malformed IPC message","IPC message from an unknown sender",)"
                     R"("IPC message from an unknown sender","IPC message from an unknown sender",)"
                     R"("malformed IPC message","malformed IPC message"])");
  // The normal bridge still answers after the bad posts.
  EXPECT_EQ(call("plugin:app|name"), "ok: \"KELVRA\"");
}

TEST_F(PageCallsTest, SpawnMayStartOnlyTheNodeSidecar) {
  ASSERT_TRUE(load_and_wait(*app_, *window_, "app://localhost/test/index.html"));
  // spawn returns the child's process id as its JSON payload. stoi reads it after the "ok: "
  // prefix.
  const std::string spawned = call("plugin:shell|spawn",
      R"({program: 'binaries/node', args: ['-e', 'setTimeout(() => {}, 30000)'], options: {sidecar: true}})");
  ASSERT_TRUE(spawned.starts_with("ok: ")) << spawned;
  const pid_t pid = std::stoi(spawned.substr(4));
  // Signal 0 checks that the process exists without sending it anything.
  EXPECT_EQ(::kill(pid, 0), 0);

  EXPECT_EQ(call("plugin:shell|spawn", R"({program: '/bin/sh', args: ['-c', 'true']})"),
            "err: program not allowed on the configured shell scope: /bin/sh");
  // The same program is refused when the sidecar flag is false: only the node sidecar is in scope.
  EXPECT_EQ(call("plugin:shell|spawn", R"({program: 'binaries/node', options: {sidecar: false}})"),
            "err: program not allowed on the configured shell scope: binaries/node");
  EXPECT_EQ(call("plugin:shell|execute",
                 R"({program: 'binaries/node', args: ['-e', 'console.log(6*7)'], options: {sidecar: true}})"),
            R"(ok: {"code":0,"signal":null,"stderr":"","stdout":"42\n"})");

  // What pages started ends with the application.
  app_->handle().exit(0);
  ASSERT_EQ(std::get<int>(app_->run()), 0);
  // The test polls for up to 100 x 20 ms, about two seconds, for the child to end after run()
  // returns.
  for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(PageCallsTest, RemotePageMayCallNothing) {
  ASSERT_TRUE(load_and_wait(*app_, *window_, server_.origin() + "/remote.html"));
  for (const char* key : {"report_js_error", "plugin:window|inner_size", "plugin:shell|open",
                          "plugin:app|name"}) {
    // Arguments are supplied, so each refusal comes from the origin check and not from missing
    // arguments. This applies even to the application's own command.
    EXPECT_EQ(call(key, "{message: 'x', path: 'https://example.com/'}"),
              std::string("err: Command ") + key + " not allowed by ACL");
  }
  // The shell's internal channel command is always let through.
  EXPECT_EQ(call("plugin:__channel__|fetch"), "err: no channel data is pending");
}

TEST_F(PageCallsTest, ErrorHookReportTexts) {
  ASSERT_TRUE(load_and_wait(*app_, *window_, "app://localhost/test/index.html"));
  // Evaluated on both load phases already; once more must change nothing.
  (void)window_->eval(kelvra::kErrorHookScript);
  // These produce six reports: one thrown error and five rejections with undefined, null, a
  // string, a plain object and an Error.
  js(R"(
    setTimeout(function () { throw new Error('boom'); });
    Promise.reject();
    Promise.reject(null);
    Promise.reject('plain text');
    Promise.reject({});
    var withStack = new Error('with stack');
    Promise.reject(withStack);
    window.expectedStack = withStack.stack;
    return null;)");
  ASSERT_TRUE(app_->run_until([&] { return js("return window.reports.length;") == "6"; }, kWebTimeout))
      << js("return window.reports;");
  const auto reports = nlohmann::json::parse(js("return window.reports;"));
  const std::string stack = nlohmann::json::parse(js("return window.expectedStack;"));
  std::vector<std::string> texts(reports.begin(), reports.end());
  // Arrival order is not fixed, so the texts are sorted. "error: " sorts before
  // "unhandledrejection: ", which puts the thrown error at index 0.
  std::sort(texts.begin(), texts.end());
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_TRUE(texts[0].starts_with("error: ") && texts[0].find("boom at ") != std::string::npos &&
              texts[0].find("\n") != std::string::npos)
      << texts[0];
  std::vector<std::string> rejections(texts.begin() + 1, texts.end());
  // An Error rejection is reported as its stack. A plain object is converted to "[object Object]".
  std::vector<std::string> expected = {"unhandledrejection: " + stack, "unhandledrejection: [object Object]",
                                       "unhandledrejection: null", "unhandledrejection: plain text",
                                       "unhandledrejection: undefined"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rejections, expected);
}

TEST_F(PageCallsTest, ErrorHookMutedCrossOriginErrorHasNoStack) {
  ASSERT_TRUE(load_and_wait(*app_, *window_, "app://localhost/test/index.html"));
  js("var s = document.createElement('script'); s.src = " +
     nlohmann::json(server_.origin() + "/throws.js").dump() + "; document.body.appendChild(s); return null;");
  ASSERT_TRUE(app_->run_until([&] { return js("return window.reports.length;") == "1"; }, kWebTimeout));
  // The engine masks errors from a cross-origin script as "Script error." with no file, line or
  // stack. The report therefore reads ":0:0", and its newline appears escaped in the JSON result.
  EXPECT_EQ(js("return window.reports[0];"), "\"error: Script error. at :0:0\\n\"");
}

TEST_F(PageCallsTest, LinkClicksOnLocalPage) {
  ASSERT_TRUE(load_and_wait(*app_, *window_, "app://localhost/test/links.html"));
  // Clicking the span inside the _blank anchor counts as clicking that anchor. The address goes to
  // the opener, and the window stays on its page.
  click("nested");
  EXPECT_EQ(opened(), std::vector<std::string>{"https://example.com/docs"});
  EXPECT_EQ(window_->current_url(), "app://localhost/test/links.html");

  // None of these opens anything: a named target, a data URL, a file URL or a malformed mailto.
  // The tel link is opened.
  for (const char* id : {"other-target", "data", "file", "mailto-bad"}) click(id);
  click("tel");
  EXPECT_EQ(opened(), (std::vector<std::string>{"https://example.com/docs", "tel:123"}));

  // Nested anchors: only the innermost counts, and it does not qualify.
  js(R"(var outer = document.getElementById('blank');
        var inner = document.createElement('a'); inner.href = 'file:///tmp/x'; inner.target = '_blank';
        inner.id = 'inner'; inner.textContent = 'inner'; outer.appendChild(inner); return null;)");
  // Only the innermost anchor counts. Its file URL does not qualify, so the outer link is not
  // opened either, and the count stays at 2.
  click("inner");
  EXPECT_EQ(opened().size(), 2u);

  // A link without _blank navigates the window itself, even to another origin.
  click("self");
  EXPECT_TRUE(app_->run_until([&] { return window_->current_url() == server_.origin() + "/next.html"; },
                              kWebTimeout));
}

TEST_F(PageCallsTest, RelativeLinkIsResolvedBeforeItIsOpened) {
  ASSERT_TRUE(load_and_wait(*app_, *window_, "app://localhost/test/base.html"));
  click("relative");
  // The address is resolved against the base element before it is handed to the opener.
  EXPECT_EQ(opened(), std::vector<std::string>{"https://example.com/app/guide.html"});
}

TEST_F(PageCallsTest, LinkClickOnRemotePageOpensNothingAndStays) {
  ASSERT_TRUE(load_and_wait(*app_, *window_, server_.origin() + "/links.html"));
  // On a remote page a _blank click neither opens anything nor moves the window.
  click("blank");
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(window_->current_url(), server_.origin() + "/links.html");
}

// OtherWindowTest builds the same app, but the first window is labelled "other" instead of "main".
class OtherWindowTest : public PageCallsTest {
 protected:
  void SetUp() override { start("other"); }
};

TEST_F(OtherWindowTest, FacilityCommandsAreRefusedEvenOnLocalPages) {
  ASSERT_TRUE(load_and_wait(*app_, *window_, "app://localhost/test/index.html"));
  for (const char* key : {"plugin:window|inner_size", "plugin:app|name", "plugin:shell|open"}) {
    // In this window, facility commands are refused even from a local page, while the
    // application's own command still succeeds.
    EXPECT_EQ(call(key, "{path: 'https://example.com/'}"), std::string("err: Command ") + key + " not allowed by ACL");
  }
  EXPECT_EQ(call("report_js_error", "{message: 'x'}"), "ok: null");
}

}  // namespace
