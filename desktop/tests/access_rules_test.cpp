// The compiled access tables of KELVRA Desk, the manifests and capability
// files they come from, and the decisions they lead to.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "remote_access_rules.h"
#include "webshell/access.h"

// Declared locally to reach the shipped access tables produced at build time.
webshell::AccessRules kelvra_generated_context_access_rules();

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using webshell::AccessDecision;
using webshell::AccessRules;
using webshell::OriginClass;

// The permission manifests that the gen_access tool reads in the tests below; KD_SOURCE_DIR is set
// by the build.
const fs::path kPermissionsDir = fs::path(KD_SOURCE_DIR) / "webshell/permissions";

// Three origins for the decisions: a bundled page, the local server, and the hosted desk.
constexpr std::string_view kLocalPage = "app://localhost/index.html";
constexpr std::string_view kServerPage = "http://127.0.0.1:47831/";
constexpr std::string_view kDeskPage = "https://desk.kelvra.ai/x";

// The grant, facility by facility: every command local pages of the main
// window may call.
const std::map<std::string, std::vector<std::string>> kGrantedCommands = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "webshell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"execute", "kill", "open", "spawn"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

// The only scope entry the shell commands may carry: the node sidecar, with args set to true.
const json kSidecarOnly = {{"name", "binaries/node"}, {"sidecar", true}, {"args", true}};

// Turns the table into access keys. For example, facility "window" with command "inner_size" gives
// "plugin:window|inner_size". The sizes sum to 96: app 8, event 4, image 5, menu 22, path 8,
// resources 1, shell 4, tray 12, webview 4, window 28.
std::set<std::string> granted_keys() {
  std::set<std::string> keys;
  for (const auto& [facility, commands] : kGrantedCommands) {
    for (const std::string& command : commands) keys.insert("plugin:" + facility + "|" + command);
  }
  return keys;
}

TEST(ShippedAccessRulesTest, GrantExactlyTheListedCommandsToLocalPagesOfMain) {
  const AccessRules rules = kelvra_generated_context_access_rules();
  std::set<std::string> keys;
  for (const auto& [key, entries] : rules.allowed) keys.insert(key);
  // The count is checked on its own so that a mismatch shows a number as well as the set
  // difference.
  EXPECT_EQ(keys.size(), 96u);
  EXPECT_EQ(keys, granted_keys());

  // Each key must have exactly one entry: local origin, no remote pattern, window main only, and
  // an empty webview list.
  for (const auto& [key, entries] : rules.allowed) {
    ASSERT_EQ(entries.size(), 1u) << key;
    const webshell::AccessEntry& entry = entries[0];
    EXPECT_EQ(entry.origin, OriginClass::Local) << key;
    EXPECT_EQ(entry.remote_url_pattern, "") << key;
    EXPECT_EQ(entry.windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(entry.webviews.empty()) << key;
  }
  EXPECT_TRUE(rules.denied.empty());
  EXPECT_FALSE(rules.app_has_permissions);
}

TEST(ShippedAccessRulesTest, OnlyTheSidecarCommandsAreScopedToTheNodeSidecar) {
  const AccessRules rules = kelvra_generated_context_access_rules();
  std::set<std::string> scoped;
  std::set<std::uint32_t> ids;
  for (const auto& [key, entries] : rules.allowed) {
    // Only the first entry is inspected, because the previous test asserts that every key has
    // exactly one.
    if (!entries[0].scope_id) continue;
    scoped.insert(key);
    ids.insert(*entries[0].scope_id);
  }
  EXPECT_EQ(scoped, (std::set<std::string>{"plugin:shell|execute", "plugin:shell|kill",
                                           "plugin:shell|spawn"}));
  // Three distinct ids, one per shell command, each mapped to the same sidecar-only allow list
  // with nothing denied.
  EXPECT_EQ(ids.size(), 3u);
  ASSERT_EQ(rules.scopes.size(), 3u);
  for (const auto& [id, scope] : rules.scopes) {
    EXPECT_TRUE(ids.contains(id)) << id;
    EXPECT_EQ(scope.allow, std::vector<json>{kSidecarOnly}) << id;
    EXPECT_TRUE(scope.deny.empty()) << id;
  }
}

// Runs a command through the shell; returns its exit status and everything
// it printed.
struct RunResult {
  int status = -1;
  std::string output;
};

// Appends 2>&1 so the captured text holds diagnostics too. A popen failure leaves status -1 and
// empty output, and a child ended by a signal also yields -1.
RunResult run(const std::string& command) {
  RunResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Single quotes keep paths with spaces as one shell word.
std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

TEST(PermissionManifestsTest, HoldAnAllowAndADenyPermissionPerCommand) {
  // KD_GEN_ACCESS is the generator's path, set by the build; with --list-permissions its output is
  // parsed as one JSON object keyed by manifest name.
  const RunResult listed = run(std::string(KD_GEN_ACCESS) + " --permissions " +
                               quoted(kPermissionsDir) + " --list-permissions");
  ASSERT_EQ(listed.status, 0) << listed.output;
  const json manifests = json::parse(listed.output);

  // Every count is even because each command has one allow and one deny permission, e.g.
  // core:window's 156 cover 78 commands. The counts add up to 338.
  const std::map<std::string, size_t> expected = {
      {"core", 0},           {"core:app", 30},  {"core:event", 8},
      {"core:image", 10},    {"core:menu", 44}, {"core:path", 16},
      {"core:resources", 2}, {"core:tray", 24}, {"core:webview", 36},
      {"core:window", 156},  {"log", 2},        {"shell", 10}};
  std::map<std::string, size_t> counts;
  size_t total = 0;
  for (const auto& [name, manifest] : manifests.items()) {
    counts[name] = manifest.at("permissions").size();
    total += counts[name];
    // A manifest named core:X is checked against facility X, e.g. core:menu against the prefix
    // "plugin:menu|".
    const std::string facility = name.starts_with("core:") ? name.substr(5) : name;
    for (const auto& [identifier, permission] : manifest.at("permissions").items()) {
      // "allow-inner-size" allows "plugin:window|inner_size" and nothing else.
      const bool allows = identifier.starts_with("allow-");
      ASSERT_TRUE(allows || identifier.starts_with("deny-")) << identifier;
      const json& commands = permission.at(allows ? "allow" : "deny");
      ASSERT_EQ(commands.size(), 1u) << name << ":" << identifier;
      EXPECT_TRUE(permission.at(allows ? "deny" : "allow").empty()) << name << ":" << identifier;
      const std::string key = commands[0].get<std::string>();
      const std::string prefix = "plugin:" + facility + "|";
      ASSERT_TRUE(key.starts_with(prefix)) << key;
      // Trace: "plugin:menu|set_as_app_menu" leaves "set_as_app_menu", then "set-as-app-menu",
      // which must equal the identifier after allow- or deny-.
      std::string suffix = key.substr(prefix.size());
      std::replace(suffix.begin(), suffix.end(), '_', '-');
      EXPECT_EQ(identifier, (allows ? "allow-" : "deny-") + suffix);
    }
  }
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(total, 338u);

  // core's default lists 9 entries that resolve to 92 permissions; resources, log and shell each
  // default to a single allow.
  EXPECT_EQ(manifests.at("core").at("default").size(), 9u);
  EXPECT_EQ(manifests.at("core").at("default_resolved").size(), 92u);
  EXPECT_EQ(manifests.at("core:resources").at("default"), json::array({"allow-close"}));
  EXPECT_EQ(manifests.at("log").at("default"), json::array({"allow-log"}));
  EXPECT_EQ(manifests.at("shell").at("default"), json::array({"allow-open"}));
}

struct Call {
  std::string_view key, window, url;
};

// The same label fills both label arguments of decide_access.
AccessDecision decide(const AccessRules& rules, const Call& call) {
  return webshell::decide_access(rules, call.key, call.window, call.window, call.url);
}

TEST(ShippedAccessRulesTest, Decisions) {
  using Outcome = AccessDecision::Outcome;
  using Target = AccessDecision::Target;
  struct Case {
    Call call;
    Outcome outcome;
    Target target;
  };
  // Facility commands outside the grant (window close, log, shell stdin_write) are refused even
  // from a local page. From both remote origins everything is refused except the channel fetch
  // command, and report_js_error is always routed to the application.
  const Case cases[] = {
      {{"plugin:window|inner_size", "main", kLocalPage}, Outcome::Allowed, Target::Facility},
      {{"plugin:window|close", "main", kLocalPage}, Outcome::Refused, Target::Facility},
      {{"plugin:log|log", "main", kLocalPage}, Outcome::Refused, Target::Facility},
      {{"plugin:shell|stdin_write", "main", kLocalPage}, Outcome::Refused, Target::Facility},
      {{"plugin:shell|open", "main", kLocalPage}, Outcome::Allowed, Target::Facility},
      {{"report_js_error", "main", kLocalPage}, Outcome::Allowed, Target::Application},
      {{"plugin:window|inner_size", "main", kServerPage}, Outcome::Refused, Target::Facility},
      {{"plugin:shell|open", "main", kServerPage}, Outcome::Refused, Target::Facility},
      {{"report_js_error", "main", kServerPage}, Outcome::Refused, Target::Application},
      {{"plugin:window|inner_size", "main", kDeskPage}, Outcome::Refused, Target::Facility},
      {{"plugin:shell|open", "main", kDeskPage}, Outcome::Refused, Target::Facility},
      {{"report_js_error", "main", kDeskPage}, Outcome::Refused, Target::Application},
      {{webshell::kChannelFetchCommand, "main", kServerPage}, Outcome::Allowed, Target::Facility},
      {{webshell::kChannelFetchCommand, "main", kDeskPage}, Outcome::Allowed, Target::Facility},
  };
  const AccessRules rules = kelvra_generated_context_access_rules();
  for (const Case& c : cases) {
    const AccessDecision decision = decide(rules, c.call);
    EXPECT_EQ(decision.outcome, c.outcome) << c.call.key << " from " << c.call.url;
    EXPECT_EQ(decision.target, c.target) << c.call.key << " from " << c.call.url;
  }

  // spawn is allowed, and the decision carries exactly the one sidecar-only scope.
  const AccessDecision spawn = decide(rules, {"plugin:shell|spawn", "main", kLocalPage});
  ASSERT_TRUE(spawn.allowed());
  ASSERT_EQ(spawn.scopes.size(), 1u);
  EXPECT_EQ(spawn.scopes[0].allow, std::vector<json>{kSidecarOnly});
  EXPECT_TRUE(spawn.scopes[0].deny.empty());

  // Another window gets no facility command, even on a local page.
  for (const std::string& key : granted_keys()) {
    EXPECT_FALSE(decide(rules, {key, "other", kLocalPage}).allowed()) << key;
  }

  // Fixes the exact text of a refusal message.
  EXPECT_EQ(webshell::refusal_message("plugin:window|inner_size"),
            "Command plugin:window|inner_size not allowed by ACL");
}

// A directory of its own, removed again with everything in it.
class TempDir {
 public:
  // mkdtemp fills in the XXXXXX suffix in place and creates the directory; if it fails, the
  // constructor throws and the test fails.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kd-access-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // Removal errors are ignored so that the destructor never throws.
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates the parent directories first. The temporary stream is flushed and closed at the end of
// the statement, before the generator reads the file.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(GenAccessTest, RefusesCapabilitiesThatNameUnknownPermissions) {
  struct Case {
    std::string permission, message;
  };
  const Case cases[] = {
      {"shell:allow-nope", "capability `bad.json` names unknown permission `shell:allow-nope`"},
      {"nope:allow-open", "capability `bad.json` names unknown permission `nope:allow-open`"},
      {"nope:default", "capability `bad.json` names unknown permission set `nope:default`"},
      // Without an application manifest a bare name means nothing.
      {"allow-report-js-error",
       "capability `bad.json` names unknown permission `allow-report-js-error`"},
  };
  // Each case gets a fresh directory with a valid good.json and a bad.json whose second permission
  // is the case's reference.
  for (const Case& c : cases) {
    TempDir dir;
    write(dir.path() / "caps/good.json",
          R"({"windows": ["main"], "permissions": ["core:default"]})");
    write(
        dir.path() / "caps/bad.json",
        R"({"windows": ["main"], "permissions": ["shell:allow-open", ")" + c.permission + R"("]})");
    const fs::path output = dir.path() / "out.cpp";
    const RunResult result =
        run(std::string(KD_GEN_ACCESS) + " --permissions " + quoted(kPermissionsDir) +
            " --capabilities " + quoted(dir.path() / "caps") + " --output " + quoted(output) +
            " --function f");
    EXPECT_NE(result.status, 0) << c.permission;
    // The whole output is the one message, prefixed with "gen_access: ", naming both the file and
    // the reference.
    EXPECT_EQ(result.output, "gen_access: " + c.message + "\n");
    // A refused run leaves no partial output file behind.
    EXPECT_FALSE(fs::exists(output)) << c.permission;

    // The same directory without the bad reference goes through.
    write(dir.path() / "caps/bad.json", R"({"windows": ["main"], "permissions": []})");
    const RunResult fixed =
        run(std::string(KD_GEN_ACCESS) + " --permissions " + quoted(kPermissionsDir) +
            " --capabilities " + quoted(dir.path() / "caps") + " --output " + quoted(output) +
            " --function f");
    // Rewriting bad.json without the reference makes the same invocation succeed, so the refusal
    // came from that reference alone.
    EXPECT_EQ(fixed.status, 0) << fixed.output;
    EXPECT_TRUE(fs::exists(output));
  }
}

// Test-only rules that let the local server's pages report script errors
// and open links, as a build that puts the bridge object on `window` needs.
TEST(RemoteAccessRulesTest, LetTheLocalServerReportErrorsAndOpenLinksOnly) {
  using Target = AccessDecision::Target;
  // Unlike the shipped tables, these declare application permissions.
  const AccessRules rules = kelvra_test_remote_access_rules();
  ASSERT_TRUE(rules.app_has_permissions);

  struct Case {
    Call call;
    bool allowed;
  };
  // Origins are matched by scheme, host and port: a deep path with query and fragment passes,
  // while port 47832 and the host name localhost do not.
  const Case cases[] = {
      {{"report_js_error", "main", kServerPage}, true},
      {{"report_js_error", "main", "http://127.0.0.1:47831/deep/page?x#y"}, true},
      {{"plugin:shell|open", "main", kServerPage}, true},
      {{"plugin:window|inner_size", "main", kServerPage}, false},
      {{"plugin:shell|spawn", "main", kServerPage}, false},
      {{"report_js_error", "other", kServerPage}, false},
      {{"report_js_error", "main", kDeskPage}, false},
      {{"plugin:shell|open", "main", kDeskPage}, false},
      {{"report_js_error", "main", "http://127.0.0.1:47832/"}, false},
      {{"report_js_error", "main", "http://localhost:47831/"}, false},
      // Now that the application has permissions, its local pages need the
      // grant the test rules give them; the shipped grant still holds.
      {{"report_js_error", "main", kLocalPage}, true},
      {{"plugin:window|inner_size", "main", kLocalPage}, true},
      {{"plugin:shell|stdin_write", "main", kLocalPage}, false},
  };
  for (const Case& c : cases) {
    const AccessDecision decision = decide(rules, c.call);
    EXPECT_EQ(decision.allowed(), c.allowed) << c.call.key << " from " << c.call.url;
    // report_js_error is routed to the application target whether it is allowed or not.
    if (c.call.key == "report_js_error") {
      EXPECT_EQ(decision.target, Target::Application);
    }
  }
}

}  // namespace
