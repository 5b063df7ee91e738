// Page messages are outside input: decoding them and checking the
// arguments of the application's command must never crash, and every call
// must get exactly one answer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ipc_message.h"
#include "script_errors.h"

namespace {

constexpr std::string_view kKey = "k";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)webshell::detail::decode_base64(text);
  (void)webshell::detail::split_plugin_command(text);

  auto message = webshell::detail::decode_ipc_message(text, kKey);
  if (!message) return 0;
  (void)webshell::detail::split_plugin_command(message->command);

  int answers = 0;
  auto responder = std::make_shared<webshell::InvokeResponder>(
      [&answers](bool, nlohmann::json payload) {
        ++answers;
        (void)payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      });
  webshell::Invoke invoke{message->command, std::move(message->body),
                          webshell::WindowHandle(nullptr, nullptr), "main", {}, responder};
  const auto handled = kelvra::handle_command(invoke);
  responder.reset();
  invoke.responder.reset();
  // Handled calls answer once; an unhandled one is answered by the shell
  // (here: by the responder's destructor).
  if (answers != 1) std::abort();
  (void)handled;
  return 0;
}
