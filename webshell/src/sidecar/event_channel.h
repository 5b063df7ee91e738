#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "webshell/sidecar.h"

namespace webshell::sidecar::detail {

// The one-slot queue between the facility's threads and an EventReceiver.
// It closes when its last sender is gone.
struct EventChannel {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<CommandEvent> slot;
  int senders = 0;
  bool receiver_alive = true;
};

// One producer's handle on a channel. Move-only; the channel closes once
// every sender has been destroyed.
class EventSender {
 public:
  explicit EventSender(std::shared_ptr<EventChannel> channel);
  EventSender(EventSender&&) noexcept = default;
  EventSender& operator=(EventSender&&) = delete;
  EventSender(const EventSender&) = delete;
  EventSender& operator=(const EventSender&) = delete;
  ~EventSender();

  // Waits while the slot is full. With the receiver gone, the event is
  // discarded at once, so producers never wait on a reader that will not
  // come.
  void send(CommandEvent event);

 private:
  std::shared_ptr<EventChannel> channel_;
};

}  // namespace webshell::sidecar::detail
