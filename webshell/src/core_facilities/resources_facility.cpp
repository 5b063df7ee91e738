// The resources facility. Resources are native objects that pages hold by
// id (images, menus, tray icons); this backend creates none, so there is
// never one to close.
#include "core_facilities/core_facilities.h"
#include "core_facilities/facility_support.h"

namespace webshell::detail {

Component resources_facility() {
  Component component;
  component.name = "resources";
  component.on_command = [](Invoke& invoke) {
    if (invoke.command != "close") return Handled::No;
    answer_with_args(invoke, [](const Args& args) -> Result<nlohmann::json> {
      auto rid = args.id("rid");
      if (!rid) return rid.error();
      return Error("resource not found: " + std::to_string(rid.value()));
    });
    return Handled::Yes;
  };
  return component;
}

}  // namespace webshell::detail
