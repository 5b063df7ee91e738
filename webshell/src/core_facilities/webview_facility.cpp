// The webview facility. Every window holds exactly one web view that fills
// it and carries the window's label, so web view questions are answered
// from the window.
#include <set>
#include <string_view>

#include "app_core.h"
#include "core_facilities/core_facilities.h"
#include "core_facilities/facility_support.h"

namespace webshell::detail {
namespace {

using nlohmann::json;

// Commands the webview facility defines that this backend does not carry out.
const std::set<std::string_view, std::less<>> kUnsupportedCommands = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_show",
};

// get_all_webviews is answered before any label is read, listing every window with the same label
// as both web view and window.
Result<json> run(AppCore& core, const Invoke& invoke, const Args& args) {
  const std::string& command = args.command();
  if (command == "get_all_webviews") {
    json out = json::array();
    for (const auto& window : AppHandle(core.shared_from_this()).windows()) {
      out.push_back({{"label", window.label()}, {"windowLabel", window.label()}});
    }
    return out;
  }
  // Every other command needs its target window first, so an unknown label fails each of them with
  // "window not found".
  auto window = target_window(core, invoke, args);
  if (!window) return window.error();
  // The position is always the origin, matching a web view that fills its window.
  if (command == "webview_position") return json{{"x", 0}, {"y", 0}};
  if (command == "webview_size") {
    // The web view's size is its window's inner size, converted to physical pixels.
    const WindowState state = window->state();
    return physical_size(state.inner_size, state.scale_factor);
  }
  // internal_toggle_devtools
  auto native = native_window(core, window->label());
  if (!native) return native.error();
  if (auto toggled = native.value()->toggle_devtools(); !toggled) return toggled.error();
  return json(nullptr);
}

Handled handle(const std::weak_ptr<AppCore>& weak, Invoke& invoke) {
  // Unsupported commands are rejected before the arguments are parsed or the application is
  // locked, so they fail the same way even after the application has ended.
  if (kUnsupportedCommands.count(invoke.command)) {
    invoke.responder->reject(not_supported().message());
    return Handled::Yes;
  }
  static const std::set<std::string_view, std::less<>> kOwnCommands = {
      "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
  // Commands outside both sets are left unanswered here and reported as not handled.
  if (!kOwnCommands.count(invoke.command)) return Handled::No;
  answer_with_app(invoke, weak,
                  [&](AppCore& core, const Args& args) { return run(core, invoke, args); });
  return Handled::Yes;
}

}  // namespace

Component webview_facility(std::weak_ptr<AppCore> core) {
  Component component;
  component.name = "webview";
  component.on_command = [core = std::move(core)](Invoke& invoke) { return handle(core, invoke); };
  return component;
}

}  // namespace webshell::detail
