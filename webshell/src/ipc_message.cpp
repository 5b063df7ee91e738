/*
 * Turns a message from the page into an IpcMessage. decode_ipc_message caps the size, parses JSON
 * without exceptions, checks the sender key and the command name, then fills the body from base64
 * "bytes", from "args", or with an empty object. decode_base64 is a strict standard decoder used
 * for the "bytes" field. split_plugin_command separately splits a "plugin:NAME|COMMAND" string.
 * Each failure comes back as an Error or nullopt rather than an exception.
 */
#include "ipc_message.h"

#include <nlohmann/json.hpp>

namespace webshell::detail {

namespace {

constexpr std::size_t kMaxCommandLength = 256;

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  // Upper bound: each 4-character group gives at most 3 bytes, and padding only lowers the count.
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=') {
        // Padding only at the very end, at most two characters.
        if (i + 4 != text.size() || j < 2) return std::nullopt;
        v[j] = 0;
        ++padding;
      } else {
        // Once a '=' has been seen, any later non-padding character is rejected, so "AB=C" fails.
        if (padding) return std::nullopt;
        v[j] = base64_value(c);
        if (v[j] < 0) return std::nullopt;
      }
    }
    // Packs four 6-bit values into 24 bits. For example, "TWFu" gives 19, 22, 5, 46, so n is
    // 0x4D616E and the bytes are 0x4D, 0x61, 0x6E. One '=' keeps two bytes and two keep one.
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

Result<IpcMessage> decode_ipc_message(std::string_view text, std::string_view key) {
  // The length is checked before parsing, so an oversized text is never handed to the JSON parser.
  if (text.size() > kMaxIpcMessageBytes) return Error("IPC message too large");
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return Error("malformed IPC message");

  auto key_it = json.find("key");
  // The key must be present, be a string and match exactly. Any other case is treated as a foreign
  // sender.
  if (key_it == json.end() || !key_it->is_string() || key_it->get_ref<const std::string&>() != key) {
    return Error("IPC message from an unknown sender");
  }
  auto cmd_it = json.find("cmd");
  if (cmd_it == json.end() || !cmd_it->is_string()) return Error("IPC message without a command");
  IpcMessage message;
  message.command = cmd_it->get<std::string>();
  if (message.command.empty() || message.command.size() > kMaxCommandLength) {
    return Error("IPC message with an invalid command name");
  }

  auto bytes_it = json.find("bytes");
  auto args_it = json.find("args");
  if (bytes_it != json.end()) {
    // A message carrying both "bytes" and "args" is rejected, as is a non-string "bytes".
    if (args_it != json.end() || !bytes_it->is_string()) return Error("malformed IPC message");
    auto bytes = decode_base64(bytes_it->get_ref<const std::string&>());
    if (!bytes) return Error("malformed IPC message");
    message.body = std::move(*bytes);
  } else if (args_it != json.end()) {
    // "args" is taken as whatever JSON value it holds; its type is not checked here.
    message.body = std::move(*args_it);
  } else {
    message.body = nlohmann::json::object();
  }
  return message;
}

std::optional<std::pair<std::string, std::string>> split_plugin_command(std::string_view key) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!key.starts_with(kPrefix)) return std::nullopt;
  key.remove_prefix(kPrefix.size());
  auto bar = key.find('|');
  // The split is at the first '|': "plugin:fs|read" gives {"fs", "read"} and "plugin:a|b|c" gives
  // {"a", "b|c"}. An empty name ("plugin:|x") or an empty command ("plugin:x|") gives nullopt.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == key.size()) return std::nullopt;
  return std::pair{std::string(key.substr(0, bar)), std::string(key.substr(bar + 1))};
}

}  // namespace webshell::detail
