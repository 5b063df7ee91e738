// The app facility: what the application says about itself.
#include <set>
#include <string_view>

#include "app_core.h"
#include "core_facilities/core_facilities.h"
#include "core_facilities/event_bus.h"
#include "core_facilities/facility_support.h"

namespace webshell::detail {
namespace {

using nlohmann::json;

// The version of this shell layer, which pages may ask for beside the
// application's own.
constexpr std::string_view kWebshellVersion = "0.1.0";

// Commands the app facility defines that this backend does not carry out.
const std::set<std::string_view, std::less<>> kUnsupportedCommands = {
    "app_hide",          "app_show",      "default_window_icon", "fetch_data_store_identifiers",
    "remove_data_store", "set_app_theme", "set_dock_visibility",
};

// Builds a listener from the checked `event` argument and the `handler` id, tied to the label of
// the calling window; the error of the first argument that fails is returned.
Result<EventBus::Listener> app_listener(const Invoke& invoke, const Args& args) {
  auto event = event_name_arg(args);
  if (!event) return event.error();
  auto handler = args.id("handler");
  if (!handler) return handler.error();
  return EventBus::Listener{invoke.window.label(), event.value(), handler.value()};
}

// The information commands are answered straight from the context. Because of the kCommands filter
// in app_facility, any command that gets past them is register_listener or remove_listener.
Result<json> run(AppCore& core, EventBus& bus, const Invoke& invoke, const Args& args) {
  const std::string& command = args.command();
  const Context& context = core.context;
  if (command == "name") return json(context.package.name);
  if (command == "version") return json(context.package.version.to_string());
  if (command == "identifier") return json(context.config.identifier);
  if (command == "webshell_version") return json(kWebshellVersion);
  // Only a macOS application bundle is a bundle; this build runs from plain
  // files.
  if (command == "bundle_type") return json(nullptr);
  if (command == "supports_multiple_windows") return json(true);
  // Both listener commands check their arguments here, before either one touches the bus.
  auto listener = app_listener(invoke, args);
  if (!listener) return listener.error();
  if (command == "register_listener") {
    bus.add_app_listener(std::move(listener).value());
  } else {
    // Removal matches by equality of window, event and handler together; its boolean result is
    // dropped, so removing an unknown listener still answers null.
    bus.remove_app_listener(listener.value());
  }
  return json(nullptr);
}

}  // namespace

// The handler rejects the listed unsupported commands with the not_supported message. It returns
// Handled::No for any name outside both sets, so another component may claim it, and runs the rest
// through answer_with_app.
Component app_facility(std::weak_ptr<AppCore> core, std::shared_ptr<EventBus> bus) {
  Component component;
  component.name = "app";
  component.on_command = [core = std::move(core), bus = std::move(bus)](Invoke& invoke) {
    // This is checked before kCommands, so these commands are claimed and refused instead of being
    // passed on to other components.
    if (kUnsupportedCommands.count(invoke.command)) {
      invoke.responder->reject(not_supported().message());
      return Handled::Yes;
    }
    // As a function-local static, the set is built once, on the first call, and shared by every
    // component this function makes.
    static const std::set<std::string_view, std::less<>> kCommands = {"name",
                                                                      "version",
                                                                      "identifier",
                                                                      "webshell_version",
                                                                      "bundle_type",
                                                                      "supports_multiple_windows",
                                                                      "register_listener",
                                                                      "remove_listener"};
    if (!kCommands.count(invoke.command)) return Handled::No;
    // The lambda captures `invoke` by reference and dereferences the shared bus that the handler
    // holds.
    answer_with_app(invoke, core,
                    [&](AppCore& app, const Args& args) { return run(app, *bus, invoke, args); });
    return Handled::Yes;
  };
  return component;
}

}  // namespace webshell::detail
