// The event facility: pages listen for named events with callbacks they
// registered with the page plumbing, and emit events to every window or to
// one. A delivery evaluates a call of the page's callback in the listener's
// window.
#include <optional>
#include <set>
#include <string>

#include "app_core.h"
#include "core_facilities/core_facilities.h"
#include "core_facilities/event_bus.h"
#include "core_facilities/facility_support.h"

namespace webshell::detail {
namespace {

using nlohmann::json;

// Which windows an emit reaches: all of them (nullopt), one, or none.
struct Recipients {
  bool none = false;
  std::optional<std::string> window;
};

// A target is a window label, or `{kind, label}`: "Any" reaches every
// window, "App" none (no page listens as the application), and the label
// kinds the window or web view with that label, which here are the same.
Result<Recipients> emit_target(const Args& args) {
  const json* target = args.find("target");
  if (!target) return args.invalid("target", "command emit_to missing required key target");
  if (target->is_string()) return Recipients{false, target->get<std::string>()};
  if (target->is_object()) {
    auto kind = target->find("kind");
    if (kind != target->end() && kind->is_string()) {
      const std::string k = kind->get<std::string>();
      if (k == "Any") return Recipients{};
      if (k == "App") return Recipients{true, std::nullopt};
      static const std::set<std::string, std::less<>> kLabelKinds = {"AnyLabel", "Window",
                                                                     "Webview", "WebviewWindow"};
      auto label = target->find("label");
      if (kLabelKinds.count(k) && label != target->end() && label->is_string()) {
        return Recipients{false, label->get<std::string>()};
      }
    }
  }
  return args.invalid("target", "expected a window label or {kind, label}");
}

void deliver(AppCore& core, EventBus& bus, const std::string& event, const Recipients& recipients,
             const json& payload) {
  if (recipients.none) return;
  AppHandle app(core.shared_from_this());
  std::set<std::string> gone;
  auto only =
      recipients.window ? std::optional<std::string_view>(*recipients.window) : std::nullopt;
  for (const auto& [id, listener] : bus.listeners_of(event, only)) {
    auto window = app.get_window(listener.window);
    if (!window) {
      gone.insert(listener.window);
      continue;
    }
    // Only fails once the event loop has ended, when no page is left to tell.
    (void)window->eval(delivery_script(listener, id, payload));
  }
  for (const auto& label : gone) bus.forget_window(label);
}

Result<json> run(AppCore& core, EventBus& bus, const Invoke& invoke, const Args& args) {
  const std::string& command = args.command();
  auto event = event_name_arg(args);
  if (!event) return event.error();
  if (command == "listen") {
    // The listener belongs to the calling window, whose page owns the
    // callback. Emitters choose the windows they reach; a `target` given
    // here narrows nothing further.
    auto handler = args.id("handler");
    if (!handler) return handler.error();
    return json(bus.listen({invoke.window.label(), event.value(), handler.value()}));
  }
  if (command == "unlisten") {
    auto id = args.id("eventId");
    if (!id) return id.error();
    bus.unlisten(event.value(), id.value());
    return json(nullptr);
  }
  const json* payload = args.find("payload");
  const json value = payload ? *payload : json(nullptr);
  if (command == "emit") {
    deliver(core, bus, event.value(), Recipients{}, value);
    return json(nullptr);
  }
  // emit_to
  auto recipients = emit_target(args);
  if (!recipients) return recipients.error();
  deliver(core, bus, event.value(), recipients.value(), value);
  return json(nullptr);
}

}  // namespace

Component event_facility(std::weak_ptr<AppCore> core, std::shared_ptr<EventBus> bus) {
  Component component;
  component.name = "event";
  component.on_command = [core = std::move(core), bus = std::move(bus)](Invoke& invoke) {
    static const std::set<std::string, std::less<>> kCommands = {"listen", "unlisten", "emit",
                                                                 "emit_to"};
    if (!kCommands.count(invoke.command)) return Handled::No;
    answer_with_app(invoke, core,
                    [&](AppCore& app, const Args& args) { return run(app, *bus, invoke, args); });
    return Handled::Yes;
  };
  return component;
}

}  // namespace webshell::detail
