/*
 * Runs the setup hook that starts the bundled local server. setup_desktop registers logging,
 * resolves the server directory under the resource directory, writes the boot lines and looks up
 * the main window. It then spawns the Node.js sidecar with the server script as argument, the port
 * environment and the server directory as working directory. If the spawn fails, a detached thread
 * takes the fallback path. If it succeeds, an async task forwards the server's output, a detached
 * thread waits for readiness, and the child handle is dropped.
 */
#include "server_launch.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "fatal.h"
#include "navigation.h"
#include "output_forwarding.h"
#include "server_env.h"
#include "webshell/async_runtime.h"
#include "webshell/sidecar.h"
#include "log_target.h"
#include "logging.h"
#include "server_contract.h"
#include "webshell/utf8.h"

namespace kelvra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMainWindowLabel = "main";

// Paths as text, with invalid UTF-8 replaced.
std::string display(const fs::path& path) { return webshell::lossy_utf8(path.native()); }

// Any filesystem error, such as a missing parent, counts as false instead of throwing.
bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Starts a detached thread; failing to is fatal.
template <class F>
void start_thread(F body) {
  // std::thread reports a failed start with std::system_error; its code is turned into a platform
  // error for the fatal message.
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    fatal("failed to spawn thread: " + webshell::Error::from_errno(e.code().value()).debug());
  }
}

webshell::Result<webshell::sidecar::Spawned> launch_server(const fs::path& server_dir,
                                                          const fs::path& server_script) {
  auto command = webshell::sidecar::Command::sidecar(kSidecarProgram);
  // A command that cannot be built is returned like a failed spawn, so it leads to the same
  // fallback.
  if (!command) return command.error();
  command->current_dir(server_dir);
  command->arg(display(server_script));
  for (auto& [name, value] : desktop_sidecar_env(kServerPort)) {
    command->env(std::move(name), std::move(value));
  }
  return command->spawn();
}

}  // namespace

webshell::Result<void> setup_desktop(const webshell::AppHandle& app) {
  // A failed registration is returned to the builder, which reports it as a setup failure.
  if (auto registered = register_log(app); !registered) return registered;

  auto resource_dir = app.resource_dir();
  // Without a resource directory no server path can be formed, so this ends the process.
  if (!resource_dir) fatal("failed to resolve resource_dir: " + resource_dir.error().debug());
  const fs::path server_dir = resource_dir.value() / kServerDirName;
  const fs::path server_script = server_dir / kServerScriptName;

  if (webshell::log::enabled(webshell::log::Level::Info)) {
    KD_LOG(Info, "[boot] platform=desktop product=KELVRA");
    KD_LOG(Info, "[boot] resource_dir={}", display(resource_dir.value()));
    KD_LOG(Info, "[boot] server_dir={}", display(server_dir));
    KD_LOG(Info, "[boot] server_entry exists={}", names_regular_file(server_script));
  }

  auto window = app.get_window(kMainWindowLabel);
  if (!window) fatal("main window must exist");

  auto launched = launch_server(server_dir, server_script);
  if (!launched) {
    KD_LOG(Error, "[server] failed to spawn node sidecar: {}; falling back to {}",
           launched.error().message(), kRemoteDeskUrl);
    start_thread([window = *window] { fallback_thread_main(window); });
    return {};
  }

  KD_LOG(Info, "[server] node sidecar spawned on port {}", kServerPort);
  // Moved into shared ownership so the task's closure can hold it; inside the task it is moved out
  // once, into forward_server_output.
  auto events = std::make_shared<webshell::sidecar::EventReceiver>(std::move(launched->events));
  if (auto task = webshell::async::spawn([events] { forward_server_output(std::move(*events)); });
      !task) {
    fatal("failed to spawn thread: " + task.error().debug());
  }
  // The window handle is moved into the readiness thread and is not used here afterwards.
  start_thread([window = std::move(*window)] { readiness_thread_main(window, kReadinessTimeout); });
  // Releasing the child closes the server's standard input; the server
  // itself keeps running and outlives the application.
  { webshell::sidecar::Child released = std::move(launched->child); }
  return {};
}

}  // namespace kelvra
