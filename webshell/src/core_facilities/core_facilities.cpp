#include "core_facilities/core_facilities.h"

#include "app_core.h"
#include "core_facilities/event_bus.h"

namespace webshell::detail {

std::vector<Component> core_facilities(const std::shared_ptr<AppCore>& core) {
  auto bus = std::make_shared<EventBus>();

  // A page that is replaced takes its callbacks along, and the next page
  // numbers its own from one again: the window's listeners must go with the
  // page, or events meant for the old page would reach the new one.
  core->page_load_hook = [previous = std::move(core->page_load_hook), bus](
                             const WindowHandle& window, const PageLoadEvent& event) {
    if (event.phase == LoadPhase::Started) bus->forget_window(window.label());
    if (previous) previous(window, event);
  };

  std::weak_ptr<AppCore> weak = core;
  std::vector<Component> out;
  out.push_back(window_facility(weak));
  out.push_back(webview_facility(weak));
  out.push_back(app_facility(weak, bus));
  out.push_back(path_facility(weak));
  out.push_back(event_facility(weak, bus));
  out.push_back(resources_facility());
  for (auto& component : unsupported_facilities()) out.push_back(std::move(component));
  return out;
}

}  // namespace webshell::detail
