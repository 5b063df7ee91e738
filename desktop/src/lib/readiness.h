#pragma once

#include <chrono>
#include <cstdint>

namespace kelvra {

// Limit of one health request as a whole: connecting, sending the request and
// receiving the status line and headers.
inline constexpr std::chrono::milliseconds kAttemptTimeout = std::chrono::seconds(2);
// Pause after every unsuccessful attempt.
inline constexpr std::chrono::milliseconds kPollInterval = std::chrono::milliseconds(300);

// Polls the local server's health URL on 127.0.0.1:`port` until it answers
// with a status below 400 (true) or `timeout` has passed on the monotonic
// clock (false). The deadline is checked before every attempt, the first
// included, and never during one: an attempt started just before the deadline
// may still succeed up to kAttemptTimeout after it. Blocks the calling thread;
// logs nothing.
bool wait_for_server(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace kelvra
