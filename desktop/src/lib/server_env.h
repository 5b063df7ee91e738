#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvra {

using EnvVar = std::pair<std::string, std::string>;

// The variables added to the application's own environment when the local
// server is launched, in the order they are set: NODE_ENV, PORT and HOSTNAME.
// Each replaces an inherited variable of the same name, so the server listens
// where the readiness wait looks, whatever the user's shell exported.
std::vector<EnvVar> desktop_sidecar_env(std::uint16_t port);

}  // namespace kelvra
