#pragma once

#include "webshell/log.h"

namespace kelvra {

// Every record of the program carries this target.
inline constexpr std::string_view kLogTarget = "kelvra_desk_lib";

}  // namespace kelvra

// Logs a program record; the arguments are formatted only when admitted.
#define KD_LOG(level, ...) WS_LOG(::webshell::log::Level::level, ::kelvra::kLogTarget, __VA_ARGS__)
