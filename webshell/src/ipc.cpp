#include <nlohmann/json.hpp>

#include "app_core.h"

namespace webshell::detail {

// The page plumbing: a small object on every top-level page through which
// the shell's own scripts send calls. It is not the page-side bridge object
// and stays off `window`'s enumerable properties.
std::string AppCore::page_scripts_prelude() const { return ""; }

void AppCore::handle_ipc_message(const std::shared_ptr<WindowCore>&, const std::string&,
                                 std::function<void(std::string)> reply) {
  reply(nlohmann::json{{"ok", false}, {"payload", "page calls are not available"}}.dump());
}

}  // namespace webshell::detail
