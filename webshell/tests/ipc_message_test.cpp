// Decoding what a page posts: anything malformed is an error, never a crash.
#include "ipc_message.h"

#include <gtest/gtest.h>

namespace {

using webshell::detail::decode_base64;
using webshell::detail::decode_ipc_message;
using webshell::detail::kMaxIpcMessageBytes;
using webshell::detail::split_plugin_command;

// Each text is decoded with "k" as the expected key, and the message must match exactly. The order
// of checks shows in the cases: the oversized text is all spaces yet reports its size, and a wrong
// key with a command present still reports an unknown sender. A body can come either from args or
// from a base64 bytes field, never both.
TEST(IpcMessage, MalformedMessagesAreRefused) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"", "malformed IPC message"},
      {"not json", "malformed IPC message"},
      {"[1,2]", "malformed IPC message"},
      {R"("text")", "malformed IPC message"},
      {R"({"cmd":"x"})", "IPC message from an unknown sender"},
      {R"({"key":"other","cmd":"x"})", "IPC message from an unknown sender"},
      {R"({"key":5,"cmd":"x"})", "IPC message from an unknown sender"},
      {R"({"key":"k"})", "IPC message without a command"},
      {R"({"key":"k","cmd":7})", "IPC message without a command"},
      {R"({"key":"k","cmd":""})", "IPC message with an invalid command name"},
      {R"({"key":"k","cmd":")" + std::string(300, 'x') + R"("})",
       "IPC message with an invalid command name"},
      {R"({"key":"k","cmd":"x","bytes":5})", "malformed IPC message"},
      {R"({"key":"k","cmd":"x","bytes":"@@@@"})", "malformed IPC message"},
      {R"({"key":"k","cmd":"x","bytes":"AA==","args":{}})", "malformed IPC message"},
      {std::string(kMaxIpcMessageBytes + 1, ' '), "IPC message too large"},
  };
  for (const auto& c : cases) {
    // The trace is cut to 60 characters, so a failing oversized case does not flood the output.
    SCOPED_TRACE(c.text.substr(0, 60));
    auto result = decode_ipc_message(c.text, "k");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), c.error);
  }
}

// The body holds parsed JSON when args is present, an empty object when neither args nor bytes is
// given, and decoded bytes when bytes is present.
TEST(IpcMessage, BodiesAreJsonOrBytes) {
  auto json = decode_ipc_message(R"({"key":"k","cmd":"report_js_error","args":{"message":"m"}})", "k");
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(json->command, "report_js_error");
  EXPECT_EQ(std::get<nlohmann::json>(json->body), (nlohmann::json{{"message", "m"}}));

  auto none = decode_ipc_message(R"({"key":"k","cmd":"x"})", "k");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(std::get<nlohmann::json>(none->body), nlohmann::json::object());

  auto bytes = decode_ipc_message(R"({"key":"k","cmd":"x","bytes":"AAH/"})", "k");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->body), (std::vector<std::uint8_t>{0, 1, 255}));
}

// The decoder is strict: padding must complete a four-character group and may only appear at the
// end, and whitespace is not skipped. Each of those cases gives nullopt. The empty string decodes
// to no bytes, which is different from failing.
TEST(IpcMessage, Base64) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},         {"YQ==", std::string("a")},  {"YWI=", std::string("ab")},
      {"YWJj", std::string("abc")}, {"YQ=", std::nullopt},      {"Y===", std::nullopt},
      {"=YWJ", std::nullopt},       {"YQ==YWJj", std::nullopt}, {"YW Jj", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = decode_base64(c.text);
    ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
    if (decoded) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
    }
  }
}

// The split happens at the first '|' after the lowercase "plugin:" prefix, so a later '|' stays in
// the command name. An empty plugin name, an empty command, a missing '|' or a differently cased
// prefix gives nullopt.
TEST(IpcMessage, PluginCommandKeys) {
  using Split = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(split_plugin_command("plugin:window|inner_size"), (Split{{"window", "inner_size"}}));
  EXPECT_EQ(split_plugin_command("plugin:shell|a|b"), (Split{{"shell", "a|b"}}));
  for (const char* key : {"report_js_error", "plugin:", "plugin:|x", "plugin:x|", "plugin:x", "Plugin:x|y"}) {
    EXPECT_EQ(split_plugin_command(key), std::nullopt) << key;
  }
}

}  // namespace
