/*
 * Drains the local server's event stream until it closes and logs each event under the program's
 * target. Output lines are logged at Info, error-stream lines at Warn, error events at Error and
 * termination at Warn, with line bytes decoded as lossy UTF-8.
 */
#include "output_forwarding.h"

#include "log_target.h"
#include "webshell/utf8.h"

namespace kelvra {

namespace {

using webshell::log::Level;
using Kind = webshell::sidecar::CommandEvent::Kind;

// This must give the same level as the KD_LOG call for the same kind below, or the early level
// test would skip or admit the wrong events.
Level level_of(Kind kind) {
  switch (kind) {
    case Kind::Stdout: return Level::Info;
    case Kind::Stderr: return Level::Warn;
    case Kind::Error: return Level::Error;
    case Kind::Terminated: return Level::Warn;
  }
  return Level::Error;
}

}  // namespace

void forward_server_output(webshell::sidecar::EventReceiver events) {
  while (auto event = events.recv()) {
    // The level test comes first: a dropped event is neither decoded nor
    // formatted.
    if (!webshell::log::enabled(level_of(event->kind))) continue;
    switch (event->kind) {
      case Kind::Stdout:
        KD_LOG(Info, "[server] {}", webshell::lossy_utf8(event->data));
        break;
      case Kind::Stderr:
        KD_LOG(Warn, "[server] {}", webshell::lossy_utf8(event->data));
        break;
      case Kind::Error:
        KD_LOG(Error, "[server] error: {}", event->data);
        break;
      case Kind::Terminated:
        KD_LOG(Warn, "[server] exited: {}", event->terminated.debug());
        break;
    }
  }
}

}  // namespace kelvra
