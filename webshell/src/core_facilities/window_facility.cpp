// The window facility: what pages may ask about the application's windows,
// and the few changes the backend carries out for them.
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "app_core.h"
#include "core_facilities/core_facilities.h"
#include "core_facilities/facility_support.h"

namespace webshell::detail {
namespace {

using nlohmann::json;

using StateQuery = json (*)(const WindowState&);

const std::map<std::string_view, StateQuery, std::less<>>& state_queries() {
  // Built once on first use. handle consults it to decide whether a command belongs to this
  // facility and run consults it to answer, so adding a key here makes the command both accepted
  // and answered.
  static const std::map<std::string_view, StateQuery, std::less<>> queries = {
      {"inner_size",
       [](const WindowState& s) { return physical_size(s.inner_size, s.scale_factor); }},
      {"outer_size",
       [](const WindowState& s) { return physical_size(s.outer_size, s.scale_factor); }},
      {"inner_position",
       [](const WindowState& s) { return physical_position(s.inner_position, s.scale_factor); }},
      {"outer_position",
       [](const WindowState& s) { return physical_position(s.outer_position, s.scale_factor); }},
      {"scale_factor", [](const WindowState& s) { return json(s.scale_factor); }},
      {"title", [](const WindowState& s) { return json(s.title); }},
      {"is_fullscreen", [](const WindowState& s) { return json(s.fullscreen); }},
      {"is_minimized", [](const WindowState& s) { return json(s.minimized); }},
      {"is_maximized", [](const WindowState& s) { return json(s.maximized); }},
      {"is_focused", [](const WindowState& s) { return json(s.focused); }},
      {"is_decorated", [](const WindowState& s) { return json(s.decorated); }},
      {"is_resizable", [](const WindowState& s) { return json(s.resizable); }},
      {"is_maximizable", [](const WindowState& s) { return json(s.maximizable); }},
      {"is_minimizable", [](const WindowState& s) { return json(s.minimizable); }},
      {"is_closable", [](const WindowState& s) { return json(s.closable); }},
      {"is_visible", [](const WindowState& s) { return json(s.visible); }},
      {"is_enabled", [](const WindowState& s) { return json(s.enabled); }},
      {"is_always_on_top", [](const WindowState& s) { return json(s.always_on_top); }},
      // No window sets a theme of its own: each follows the system's.
      {"theme", [](const WindowState&) { return json(nullptr); }},
  };
  return queries;
}

// Commands that exist only on mobile platforms.
const std::set<std::string_view, std::less<>> kMobileOnlyCommands = {"activity_name",
                                                                     "scene_identifier"};

// Commands the window facility defines that this backend does not carry out.
const std::set<std::string_view, std::less<>> kUnsupportedCommands = {
    "center",
    "close",
    "create",
    "destroy",
    "hide",
    "maximize",
    "minimize",
    "request_user_attention",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "start_dragging",
    "start_resize_dragging",
    "unmaximize",
    "unminimize",
};

json monitor_json(const MonitorInfo& monitor) {
  // Monitor sizes and positions are copied as the backend reports them, with no scaling, unlike
  // the window queries that go through physical_size.
  auto size = [](Size s) { return json{{"width", s.width}, {"height", s.height}}; };
  auto position = [](Position p) { return json{{"x", p.x}, {"y", p.y}}; };
  // A monitor without a name is reported with a null name rather than without the key.
  return {{"name", monitor.name ? json(*monitor.name) : json(nullptr)},
          {"size", size(monitor.size)},
          {"position", position(monitor.position)},
          {"workArea",
           {{"position", position(monitor.work_position)}, {"size", size(monitor.work_size)}}},
          {"scaleFactor", monitor.scale_factor}};
}

json optional_monitor_json(const std::optional<MonitorInfo>& monitor) {
  return monitor ? monitor_json(*monitor) : json(nullptr);
}

// Needs both `x` and `y` as numbers; the first monitor, in the backend's order, whose rectangle
// contains the point is returned, and null when none does.
Result<json> monitor_from_point(AppCore& core, const Args& args) {
  auto x = args.number("x");
  if (!x) return x.error();
  auto y = args.number("y");
  if (!y) return y.error();
  auto monitors = core.backend->monitors();
  if (!monitors) return monitors.error();
  for (const auto& monitor : monitors.value()) {
    const double left = monitor.position.x, top = monitor.position.y;
    // The rectangle is half-open: with a monitor at x 0 and width 1920, x 1920 lies outside it and
    // can belong to a monitor that starts at 1920.
    if (x.value() >= left && x.value() < left + monitor.size.width && y.value() >= top &&
        y.value() < top + monitor.size.height) {
      return monitor_json(monitor);
    }
  }
  return json(nullptr);
}

// The requested size, as `{Logical: {width, height}}` or
// `{Physical: {width, height}}`, in the window's logical units.
Result<Size> requested_size(const Args& args, const WindowState& state) {
  const json* value = args.find("value");
  const char* kExpected = "expected {Logical: {width, height}} or {Physical: {width, height}}";
  // The value must be an object with exactly one key, naming the unit.
  if (!value || !value->is_object() || value->size() != 1) return args.invalid("value", kExpected);
  const std::string& kind = value->begin().key();
  const json& dimensions = value->begin().value();
  double divisor = 0;
  if (kind == "Logical") {
    divisor = 1;
  } else if (kind == "Physical") {
    // Physical pixels are divided by the window's scale factor, and a scale factor that is zero or
    // negative is treated as 1: a physical width of 2560 at scale 2 becomes 1280.
    divisor = state.scale_factor > 0 ? state.scale_factor : 1;
  } else {
    return args.invalid("value", kExpected);
  }
  auto dimension = [&](const char* key) -> std::optional<int> {
    auto it = dimensions.find(key);
    if (it == dimensions.end() || !it->is_number()) return std::nullopt;
    const double logical = it->get<double>() / divisor;
    // The range check runs on the unrounded logical value, so 0.6 is refused though it would round
    // to 1, and 65535.4 passes and becomes 65535; the negated form also refuses any value for
    // which the comparison fails.
    if (!(logical >= 1 && logical <= 65535)) return std::nullopt;
    return static_cast<int>(std::lround(logical));
  };
  // Dimensions that are not an object leave both sides empty and fail with the same message as an
  // out-of-range size.
  auto width = dimensions.is_object() ? dimension("width") : std::nullopt;
  auto height = dimensions.is_object() ? dimension("height") : std::nullopt;
  if (!width || !height) return args.invalid("value", kExpected + std::string(", from 1 to 65535"));
  return Size{*width, *height};
}

// Turns a change's outcome into the call's answer: null on success, the error's text otherwise.
Result<json> posted(Result<void> outcome) {
  if (!outcome) return outcome.error();
  return json(nullptr);
}

Result<json> run(AppCore& core, const Invoke& invoke, const Args& args) {
  const std::string& command = args.command();
  // Commands about the application as a whole come first, so they neither read `label` nor fail
  // when it names no window.
  if (command == "get_all_windows") {
    json labels = json::array();
    for (const auto& window : AppHandle(core.shared_from_this()).windows()) {
      labels.push_back(window.label());
    }
    return labels;
  }
  if (command == "available_monitors") {
    // A failure to list monitors fails the call; an empty list answers with an empty array.
    auto monitors = core.backend->monitors();
    if (!monitors) return monitors.error();
    json out = json::array();
    for (const auto& monitor : monitors.value()) out.push_back(monitor_json(monitor));
    return out;
  }
  if (command == "primary_monitor") {
    auto monitor = core.backend->primary_monitor();
    if (!monitor) return monitor.error();
    // A missing primary monitor is answered with null, not an error.
    return optional_monitor_json(monitor.value());
  }
  if (command == "monitor_from_point") return monitor_from_point(core, args);
  if (command == "cursor_position") {
    auto position = core.backend->cursor_position();
    if (!position) return position.error();
    return json{{"x", position->x}, {"y", position->y}};
  }

  // Everything below is about one window.
  auto window = target_window(core, invoke, args);
  if (!window) return window.error();
  // Each state query reads one snapshot of the window's state and converts it.
  if (auto query = state_queries().find(command); query != state_queries().end()) {
    return query->second(window->state());
  }
  if (command == "current_monitor") {
    // The monitor a window is on comes from the backend's window, so a window without one fails
    // with "window not found".
    auto native = native_window(core, window->label());
    if (!native) return native.error();
    auto monitor = native.value()->current_monitor();
    if (!monitor) return monitor.error();
    return optional_monitor_json(monitor.value());
  }
  // Both names carry out the same toggle.
  if (command == "internal_toggle_maximize" || command == "toggle_maximize") {
    auto native = native_window(core, window->label());
    if (!native) return native.error();
    return posted(native.value()->toggle_maximize());
  }
  if (command == "set_size") {
    // The size is interpreted against the window's current scale factor before it is applied.
    auto size = requested_size(args, window->state());
    if (!size) return size.error();
    return posted(window->set_size(size.value()));
  }
  if (command == "show") return posted(window->show());
  if (command == "set_focus") return posted(window->set_focus());
  // Reached only for a command that handle accepts but run has no branch for.
  return Error("unhandled window command " + command);
}

Handled handle(const std::weak_ptr<AppCore>& weak, Invoke& invoke) {
  const std::string& command = invoke.command;
  // Mobile-only commands get a message of their own, distinct from the one for commands this
  // backend does not carry out.
  if (kMobileOnlyCommands.count(command)) {
    invoke.responder->reject("not supported on this platform");
    return Handled::Yes;
  }
  // Both rejections happen before the arguments are parsed or the application is locked.
  if (kUnsupportedCommands.count(command)) {
    invoke.responder->reject(not_supported().message());
    return Handled::Yes;
  }
  static const std::set<std::string_view, std::less<>> kOwnCommands = {"get_all_windows",
                                                                       "available_monitors",
                                                                       "primary_monitor",
                                                                       "monitor_from_point",
                                                                       "cursor_position",
                                                                       "current_monitor",
                                                                       "internal_toggle_maximize",
                                                                       "toggle_maximize",
                                                                       "set_size",
                                                                       "show",
                                                                       "set_focus"};
  // A command belongs to this facility when it is in kOwnCommands or is a state query; a new
  // command needs an entry here and a branch in run, or it ends at the "unhandled window command"
  // error.
  if (!kOwnCommands.count(command) && !state_queries().count(command)) return Handled::No;

  // `invoke` is captured by reference, which holds because the call is settled before
  // answer_with_app returns.
  answer_with_app(invoke, weak,
                  [&](AppCore& core, const Args& args) { return run(core, invoke, args); });
  return Handled::Yes;
}

}  // namespace

Component window_facility(std::weak_ptr<AppCore> core) {
  Component component;
  component.name = "window";
  component.on_command = [core = std::move(core)](Invoke& invoke) { return handle(core, invoke); };
  return component;
}

}  // namespace webshell::detail
