/*
 * Builds the three environment overrides given to the local server for a port.
 */
#include "server_env.h"

#include "server_contract.h"

namespace kelvra {

std::vector<EnvVar> desktop_sidecar_env(std::uint16_t port) {
  return {
      {"NODE_ENV", "production"},
      {"PORT", std::to_string(port)},
      {"HOSTNAME", std::string(kServerHost)},
  };
}

}  // namespace kelvra
