// Facilities this backend does not offer. They are registered all the same,
// so that a page calling them learns why instead of reading "not found".
#include "core_facilities/core_facilities.h"

namespace webshell::detail {

std::vector<Component> unsupported_facilities() {
  std::vector<Component> out;
  for (const char* name : {"image", "menu", "tray"}) {
    Component component;
    component.name = name;
    component.on_command = [message = std::string(name) +
                                      " is not supported by this backend"](Invoke& invoke) {
      invoke.responder->reject(message);
      return Handled::Yes;
    };
    out.push_back(std::move(component));
  }
  return out;
}

}  // namespace webshell::detail
