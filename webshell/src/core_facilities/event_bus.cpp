/*
 * Keeps the page's event listeners in an ordered map under increasing ids, so walking the map
 * gives registration order. App listeners are kept in a plain vector and compared by value.
 * forget_window clears both kinds for a window, and delivery_script builds the script that hands
 * one event to a page callback.
 */
#include "core_facilities/event_bus.h"

#include <algorithm>
#include <string>

namespace webshell::detail {

EventBus::EventId EventBus::listen(Listener listener) {
  // Ids start at 1 and grow with each registration, so a later listener always sorts after an
  // earlier one in the map.
  const EventId id = next_id_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

bool EventBus::unlisten(std::string_view event, EventId id) {
  auto it = listeners_.find(id);
  // Both the id and the event must match: unlisten("a", id) on a listener of "b" returns false and
  // leaves it in place.
  if (it == listeners_.end() || it->second.event != event) return false;
  listeners_.erase(it);
  return true;
}

std::vector<std::pair<EventBus::EventId, EventBus::Listener>> EventBus::listeners_of(
    std::string_view event, std::optional<std::string_view> only_window) const {
  std::vector<std::pair<EventId, Listener>> out;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    if (only_window && listener.window != *only_window) continue;
    // The listeners are copied out, so the caller may change the bus while walking the result.
    out.emplace_back(id, listener);
  }
  return out;
}

void EventBus::forget_window(std::string_view window) {
  std::erase_if(listeners_, [&](const auto& entry) { return entry.second.window == window; });
  std::erase_if(app_listeners_, [&](const Listener& l) { return l.window == window; });
}

void EventBus::add_app_listener(Listener listener) {
  app_listeners_.push_back(std::move(listener));
}

bool EventBus::remove_app_listener(const Listener& listener) {
  // std::erase removes every equal entry, so one removal clears all copies of a listener that was
  // added more than once.
  return std::erase(app_listeners_, listener) > 0;
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // Each char is tested against ASCII ranges, so any byte of a non-ASCII character fails the
  // check.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

Result<std::string> event_name_arg(const Args& args) {
  auto name = args.string("event");
  if (!name) return name.error();
  if (!valid_event_name(name.value())) {
    return args.invalid("event",
                        "event names must be non-empty and may only hold alphanumeric "
                        "characters, `-`, `/`, `:` and `_`");
  }
  return name;
}

std::string delivery_script(const EventBus::Listener& listener, EventBus::EventId id,
                            const nlohmann::json& payload) {
  // The event name, id and payload go through JSON serialization, and the handler id is written in
  // as a decimal number.
  const nlohmann::json event = {{"event", listener.event}, {"id", id}, {"payload", payload}};
  // ASCII-only output: the line and paragraph separators and every other
  // character outside ASCII travel as \u escapes, which any script parser
  // reads back as the same text.
  return "window.__webshell_ipc__.deliver(" + std::to_string(listener.handler) + ", " +
         event.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
}

}  // namespace webshell::detail
