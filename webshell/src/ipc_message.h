#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "webshell/app.h"
#include "webshell/result.h"

namespace webshell::detail {

// Messages larger than this are refused before they are parsed.
inline constexpr std::size_t kMaxIpcMessageBytes = 64 * 1024 * 1024;

struct IpcMessage {
  std::string command;
  InvokeBody body;
};

// Reads one message from the page plumbing: a JSON object with the
// process's key, a command name, and either JSON arguments or base64 bytes.
// Anything else is an error; nothing here throws.
Result<IpcMessage> decode_ipc_message(std::string_view text, std::string_view key);

// "plugin:NAME|COMMAND" → {NAME, COMMAND}; nullopt for any other form.
std::optional<std::pair<std::string, std::string>> split_plugin_command(std::string_view key);

// Standard base64 (with padding, no line breaks); nullopt when malformed.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace webshell::detail
