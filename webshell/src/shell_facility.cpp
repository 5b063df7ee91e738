#include "webshell/shell_facility.h"

#include <map>
#include <memory>
#include <mutex>

#include "webshell/sidecar.h"

namespace webshell {

namespace {

// What the facility holds once its setup has run.
struct ShellState {
  std::mutex mutex;
  // Processes started by pages, by process id. The application's own
  // processes are never entered here.
  std::map<std::uint32_t, sidecar::Child> children;
};

}  // namespace

Component shell_facility() {
  auto state = std::make_shared<std::shared_ptr<ShellState>>();
  Component component;
  component.name = "shell";
  component.setup = [state](const AppHandle&) -> Result<void> {
    *state = std::make_shared<ShellState>();
    return {};
  };
  component.on_command = [](Invoke&) { return Handled::No; };
  component.on_event = [state](const AppHandle&, const AppEvent& event) {
    if (event.kind != AppEventKind::Exit || !*state) return;
    std::map<std::uint32_t, sidecar::Child> taken;
    {
      std::lock_guard lock((*state)->mutex);
      taken.swap((*state)->children);
    }
    for (auto& [pid, child] : taken) (void)child.kill();
  };
  return component;
}

}  // namespace webshell
