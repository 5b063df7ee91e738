#pragma once

#include "webshell/app.h"
#include "webshell/log.h"

namespace kelvra {

inline constexpr std::uint64_t kMaxLogFileSize = 40000;
inline constexpr webshell::log::Level kLogLevel = webshell::log::Level::Info;

// Registers the application log (console and <log dir>/<product>.log) with
// the running application. From success on, records are written.
webshell::Result<void> register_log(const webshell::AppHandle& app);

}  // namespace kelvra
