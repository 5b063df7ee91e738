#pragma once

#include <memory>
#include <vector>

#include "webshell/app.h"

namespace webshell::detail {

class AppCore;
class EventBus;

// The shell's built-in facilities: "window", "webview", "app", "path",
// "event", "resources", and refusing stand-ins for "image", "menu" and
// "tray". They reach the application through a weak reference, so that the
// application, which owns them, is not kept alive by them. Besides the
// components this drops a window's event listeners whenever that window
// starts loading a new page, by wrapping the application's page-load hook:
// call it after that hook is in place.
std::vector<Component> core_facilities(const std::shared_ptr<AppCore>& core);

// One facility each; `core_facilities` assembles them.
Component window_facility(std::weak_ptr<AppCore> core);
Component webview_facility(std::weak_ptr<AppCore> core);
Component app_facility(std::weak_ptr<AppCore> core, std::shared_ptr<EventBus> bus);
Component path_facility(std::weak_ptr<AppCore> core);
Component event_facility(std::weak_ptr<AppCore> core, std::shared_ptr<EventBus> bus);
Component resources_facility();
std::vector<Component> unsupported_facilities();

}  // namespace webshell::detail
