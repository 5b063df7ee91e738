/*
 * Formats the local server's root and health URLs from kServerHost and a port.
 */
#include "server_contract.h"

#include <fmt/format.h>

namespace kelvra {

std::string local_root_url(std::uint16_t port) {
  return fmt::format("http://{}:{}/", kServerHost, port);
}

std::string health_url(std::uint16_t port) {
  return fmt::format("http://{}:{}/healthz", kServerHost, port);
}

}  // namespace kelvra
