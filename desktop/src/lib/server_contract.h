#pragma once

// What this desktop gives the bundled local server and relies on from it, and
// where the window goes when that server is not available. The launch, the
// readiness wait and the navigation all read these definitions, so the port,
// host and URLs cannot drift apart.

#include <cstdint>
#include <string>
#include <string_view>

#include "kelvra/remote_desk_url.h"

namespace kelvra {

// The Node.js runtime, relative to the directory of the running executable.
inline constexpr std::string_view kSidecarProgram = "binaries/node";
// The server's directory inside the application's resource directory; it is
// also the server's working directory.
inline constexpr std::string_view kServerDirName = "server";
// The script that the runtime is given as its only argument.
inline constexpr std::string_view kServerScriptName = "server.js";

inline constexpr std::uint16_t kServerPort = 47831;
inline constexpr std::string_view kServerHost = "127.0.0.1";

// The hosted desk's https origin, without path. Set at build time through the
// CMake cache variable KELVRA_REMOTE_DESK_URL, whose value the configure step
// checks.
inline constexpr std::string_view kRemoteDeskUrl = KELVRA_REMOTE_DESK_URL;

// "http://127.0.0.1:{port}/": the page the main window shows once the server
// is healthy.
std::string local_root_url(std::uint16_t port);

// "http://127.0.0.1:{port}/healthz": answered with a status below 400 once the
// web interface can be served.
std::string health_url(std::uint16_t port);

}  // namespace kelvra
