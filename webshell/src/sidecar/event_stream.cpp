#include "event_stream.h"

#include <signal.h>

#include <latch>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "child_state.h"
#include "event_channel.h"
#include "line_reader.h"
#include "process_wait.h"

namespace webshell::sidecar::detail {

namespace {

constexpr std::ptrdiff_t kReaderCount = 2;

void forward_lines(UniqueFd fd, EventSender sender, CommandEvent::Kind kind,
                   std::shared_ptr<std::latch> readers_done) {
  {
    const UniqueFd stream = std::move(fd);
    EventSender events = std::move(sender);
    LineReader reader(stream.get());
    for (;;) {
      auto line = reader.next_line();
      if (!line) {
        events.send(CommandEvent{CommandEvent::Kind::Error, line.error().message(), {}});
        break;
      }
      if (!line.value()) break;
      events.send(CommandEvent{kind, std::move(*line.value()), {}});
    }
  }
  readers_done->count_down();
}

void forward_exit(std::shared_ptr<ChildState> state, EventSender sender,
                  std::shared_ptr<std::latch> readers_done) {
  EventSender events = std::move(sender);
  auto exit = wait_for_exit(*state);
  if (!exit) {
    // The readers keep the stream open until both outputs have ended.
    events.send(CommandEvent{CommandEvent::Kind::Error, exit.error().message(), {}});
    return;
  }
  // Terminated is the last event: every line of both streams comes first.
  readers_done->wait();
  events.send(CommandEvent{CommandEvent::Kind::Terminated, {}, exit.value()});
}

}  // namespace

Result<Spawned> start_event_stream(StartedProcess process) {
  auto state = std::make_shared<ChildState>(process.pid);
  auto channel = std::make_shared<EventChannel>();
  auto readers_done = std::make_shared<std::latch>(kReaderCount);
  Spawned spawned{
      EventReceiver(channel),
      Child(state, std::make_unique<StdinPipe>(StdinPipe{std::move(process.stdin_write)}))};
  try {
    std::thread(forward_lines, std::move(process.stdout_read), EventSender(channel),
                CommandEvent::Kind::Stdout, readers_done)
        .detach();
    std::thread(forward_lines, std::move(process.stderr_read), EventSender(channel),
                CommandEvent::Kind::Stderr, readers_done)
        .detach();
    std::thread(forward_exit, state, EventSender(channel), readers_done).detach();
  } catch (const std::system_error& e) {
    // Without its waiter nobody would reap the process, and without a reader
    // it could block on a full pipe forever. A reader that did start ends at
    // the end of its stream and discards its events once the receiver below
    // is gone.
    ::kill(process.pid, SIGKILL);
    (void)wait_for_exit(*state);
    return Error(e.what());
  }
  return spawned;
}

}  // namespace webshell::sidecar::detail
