/*
 * EventSender and EventReceiver hand events over through a single slot in a shared EventChannel,
 * guarded by its mutex and condition variable. Senders count themselves in when built and out when
 * destroyed; the last one leaving wakes the receiver. The receiver's disconnect marks it gone,
 * clears the slot and wakes any waiting sender, so pending sends return.
 */
#include "event_channel.h"

#include <utility>

namespace webshell::sidecar {

namespace detail {

EventSender::EventSender(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {
  std::lock_guard lock(channel_->mutex);
  ++channel_->senders;
}

EventSender::~EventSender() {
  if (!channel_) return;  // moved from
  std::lock_guard lock(channel_->mutex);
  if (--channel_->senders == 0) channel_->changed.notify_all();
}

void EventSender::send(CommandEvent event) {
  std::unique_lock lock(channel_->mutex);
  // Blocks while an earlier event is still waiting to be taken, unless the receiver has
  // disconnected.
  channel_->changed.wait(lock, [&] { return !channel_->slot || !channel_->receiver_alive; });
  if (!channel_->receiver_alive) return;
  channel_->slot = std::move(event);
  channel_->changed.notify_all();
}

}  // namespace detail

EventReceiver::EventReceiver(std::shared_ptr<detail::EventChannel> channel)
    : channel_(std::move(channel)) {}

EventReceiver::EventReceiver(EventReceiver&&) noexcept = default;

// The receiver's current channel is disconnected first, so its senders stop waiting on it.
EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
  if (this != &other) {
    disconnect();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

EventReceiver::~EventReceiver() {
  disconnect();
}

void EventReceiver::disconnect() {
  if (!channel_) return;
  {
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_alive = false;
    channel_->slot.reset();
    channel_->changed.notify_all();
  }
  channel_.reset();
}

std::optional<CommandEvent> EventReceiver::recv() {
  if (!channel_) return std::nullopt;
  std::unique_lock lock(channel_->mutex);
  // An event already in the slot is still delivered after the last sender is gone. nullopt comes
  // only once the slot is empty and no senders remain.
  channel_->changed.wait(lock, [&] { return channel_->slot || channel_->senders == 0; });
  if (!channel_->slot) return std::nullopt;
  std::optional<CommandEvent> event = std::exchange(channel_->slot, std::nullopt);
  // Wakes a sender that is waiting for the slot to empty.
  channel_->changed.notify_all();
  return event;
}

}  // namespace webshell::sidecar
