#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_facilities/facility_support.h"

namespace webshell::detail {

// The page callbacks that listen for events, by window. Main thread only,
// like the commands that fill it.
class EventBus {
 public:
  using EventId = std::uint32_t;

  struct Listener {
    std::string window;
    std::string event;
    // The id the page's plumbing gave the callback (`register`); it means
    // something only inside the page that registered it.
    std::uint32_t handler = 0;

    bool operator==(const Listener&) const = default;
  };

  EventId listen(Listener listener);
  // Removes the listener `id` of `event`; false when there is none.
  bool unlisten(std::string_view event, EventId id);
  // The listeners of `event` in the order they were added, only those of
  // the window `only_window` when it is given.
  std::vector<std::pair<EventId, Listener>> listeners_of(
      std::string_view event, std::optional<std::string_view> only_window = std::nullopt) const;
  // Drops every listener of a window whose page is gone: a new page numbers
  // its callbacks afresh, so an old listener would reach a stranger.
  void forget_window(std::string_view window);

  // Listeners for events of the application itself, kept for the page;
  // nothing in this shell raises such events yet.
  void add_app_listener(Listener listener);
  bool remove_app_listener(const Listener& listener);
  std::size_t app_listener_count() const { return app_listeners_.size(); }

 private:
  EventId next_id_ = 1;
  std::map<EventId, Listener> listeners_;
  std::vector<Listener> app_listeners_;
};

// Event names hold only ASCII letters and digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);
// The argument `event`, checked to be a valid event name.
Result<std::string> event_name_arg(const Args& args);

// The script that hands one event to a page callback as
// `{event, id, payload}`. Everything in it that came from a page travels as
// JSON built here, never spliced in as text.
std::string delivery_script(const EventBus::Listener& listener, EventBus::EventId id,
                            const nlohmann::json& payload);

}  // namespace webshell::detail
