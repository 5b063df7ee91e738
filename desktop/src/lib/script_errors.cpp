/*
 * Carries script errors from web pages into the application log. On each page load the hook script
 * is evaluated. It adds window listeners for errors and unhandled rejections and sends each one as
 * a `report_js_error` invoke whose `message` is a string. handle_command recognises that command
 * and checks the payload step by step. A bytes body, a missing key or a non-string value is
 * rejected with a formatted message; otherwise the text is logged and the call resolves with null.
 */
#include "script_errors.h"

#include <fmt/format.h>

#include "log_target.h"

namespace kelvra {

namespace {

constexpr std::string_view kReportCommand = "report_js_error";
constexpr std::string_view kMessageKey = "message";

// Wraps a detail, e.g. "invalid args `message` for command `report_js_error`: command
// report_js_error missing required key message".
std::string invalid_args(std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", kMessageKey, kReportCommand, detail);
}

// How the JSON reader names a value it did not expect.
std::string describe_json_value(const nlohmann::json& value) {
  // Scalars carry their value, e.g. 42 gives "integer `42`"; containers give only their kind, and
  // any type not listed falls to "value".
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    case nlohmann::json::value_t::binary: return "byte array";
    default: return "value";
  }
}

}  // namespace

const char* const kErrorHookScript = R"JS((function () {
  if (window.__kelvraErrorHookInstalled) return;
  window.__kelvraErrorHookInstalled = true;
  function send(value) {
    try {
      var bridge = window.__WEBSHELL__;
      if (bridge && bridge.core) {
        bridge.core.invoke('report_js_error', { message: String(value) });
      }
    } catch (_) {}
  }
  window.addEventListener('error', function (e) {
    send(`error: ${e.message} at ${e.filename}:${e.lineno}:${e.colno}\n${e.error && e.error.stack || ''}`);
  });
  window.addEventListener('unhandledrejection', function (e) {
    send(`unhandledrejection: ${e.reason && (e.reason.stack || e.reason.message || e.reason)}`);
  });
})();)JS";

void report_js_error(std::string message) {
  // When the level is Off, the logging macro is skipped entirely.
  if (webshell::log::max_level() == webshell::log::Level::Off) return;
  KD_LOG(Error, "[webview-js] {}", message);
}

webshell::Handled handle_command(webshell::Invoke& invoke) {
  // Any other command is left unhandled for other handlers.
  if (invoke.command != kReportCommand) return webshell::Handled::No;

  const auto* json = std::get_if<nlohmann::json>(&invoke.body);
  if (!json) {
    invoke.responder->reject(invalid_args(fmt::format(
        "command {} expected a value for key {} but the IPC call used a bytes payload",
        kReportCommand, kMessageKey)));
    return webshell::Handled::Yes;
  }
  // find is only valid on an object, so a non-object body (an array, a string or null) gets the
  // end iterator and shares the missing-key error.
  auto it = json->is_object() ? json->find(kMessageKey) : json->end();
  if (!json->is_object() || it == json->end()) {
    invoke.responder->reject(
        invalid_args(fmt::format("command {} missing required key {}", kReportCommand, kMessageKey)));
    return webshell::Handled::Yes;
  }
  if (!it->is_string()) {
    invoke.responder->reject(invalid_args(
        fmt::format("invalid type: {}, expected {}", describe_json_value(*it), "a string")));
    return webshell::Handled::Yes;
  }
  report_js_error(it->get<std::string>());
  // Resolving with null settles the page's invoke. The rejections above also return Yes, because
  // the command was answered, only with an error.
  invoke.responder->resolve(nullptr);
  return webshell::Handled::Yes;
}

// No phase is checked here, so the script runs on every load event; its window flag makes the
// repeats do nothing.
void on_page_load(const webshell::WindowHandle& window, const webshell::PageLoadEvent&) {
  // A request that cannot be placed (the loop has ended) is dropped.
  (void)window.eval(kErrorHookScript);
}

}  // namespace kelvra
