#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/context.h"
#include "webshell/result.h"

namespace webshell {

namespace detail {
class AppCore;
class WindowCore;
}  // namespace detail

// kAppScheme and kAppHost, under which the shell serves the embedded files,
// come with webshell/access.h (through context.h): the access decision needs them too.

struct Size {
  int width = 0, height = 0;
};
struct Position {
  int x = 0, y = 0;
};

// What a window reports about itself, read on the main thread.
struct WindowState {
  Size inner_size, outer_size;
  Position inner_position, outer_position;
  double scale_factor = 1.0;
  std::string title;
  bool visible = false, focused = false, maximized = false, minimized = false,
       fullscreen = false, decorated = true, resizable = true, maximizable = true,
       minimizable = true, closable = true, always_on_top = false, enabled = true;
};

// A shared, thread-safe handle to a window and its web view. Every request
// is posted to the event loop and carried out on the main thread in the
// order posted; posting fails only once the event loop has ended.
class WindowHandle {
 public:
  WindowHandle(std::shared_ptr<detail::AppCore> app, std::shared_ptr<detail::WindowCore> window);

  const std::string& label() const;

  Result<void> navigate(std::string url) const;
  Result<void> show() const;
  Result<void> set_focus() const;
  // Asks for a new inner size; the window's limits still apply.
  Result<void> set_size(Size size) const;
  Result<void> eval(std::string script) const;
  // Runs `body` as an async function in the page; `done` gets its result as
  // JSON, on the main thread.
  Result<void> eval_async(std::string body,
                          std::function<void(Result<std::string>)> done) const;

  // Main thread only: what the window shows now.
  std::string current_url() const;
  WindowState state() const;

 private:
  std::shared_ptr<detail::AppCore> app_;
  std::shared_ptr<detail::WindowCore> window_;
};

enum class LoadPhase { Started, Finished };
struct PageLoadEvent {
  LoadPhase phase;
  std::string url;
};

enum class AppEventKind { Ready, Exit };
struct AppEvent {
  AppEventKind kind;
  int exit_code = 0;
};

// The reply to one page call. It settles exactly once: later calls are
// ignored, and a responder dropped unsettled rejects the call.
class InvokeResponder {
 public:
  using Sink = std::function<void(bool ok, nlohmann::json payload)>;
  explicit InvokeResponder(Sink sink) : sink_(std::move(sink)) {}
  ~InvokeResponder();
  InvokeResponder(const InvokeResponder&) = delete;
  InvokeResponder& operator=(const InvokeResponder&) = delete;

  void resolve(nlohmann::json value);
  void reject(std::string error);
  bool settled() const { return !sink_; }

 private:
  Sink sink_;
};

// A page's call body: JSON, or raw bytes.
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct Invoke {
  std::string command;
  InvokeBody body;
  WindowHandle window;
  std::string webview_label;
  // Scopes of the access entries that let the call through.
  std::vector<CommandScope> scopes;
  std::shared_ptr<InvokeResponder> responder;
};

enum class Handled { Yes, No };
using CommandHandler = std::function<Handled(Invoke&)>;

class AppHandle;

// A facility plugged into the shell.
struct Component {
  std::string name;
  // Injected at document start into the top-level frame of every page.
  std::string init_script;
  // Gets calls addressed "plugin:<name>|<command>", with the bare command.
  CommandHandler on_command;
  std::function<Result<void>(const AppHandle&)> setup;
  std::function<void(const AppHandle&, const AppEvent&)> on_event;
};

// A shared, thread-safe handle to the running application.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core);

  std::optional<WindowHandle> get_window(std::string_view label) const;
  std::vector<WindowHandle> windows() const;
  const Context& context() const;
  Result<std::filesystem::path> resource_dir() const;

  // Adds a component while the application runs; its setup runs at once.
  Result<void> register_component(Component component) const;

  // Hands an address to the desktop's default handler (main thread).
  Result<void> open_uri(const std::string& uri) const;

  // Asks the event loop to end; the process then exits with `code`.
  void exit(int code) const;

 private:
  std::shared_ptr<detail::AppCore> core_;
};

using SetupHook = std::function<Result<void>(const AppHandle&)>;
using PageLoadHook = std::function<void(const WindowHandle&, const PageLoadEvent&)>;

// Why building or running the application failed.
struct RunFailure {
  enum class Stage { Build, Setup } stage;
  Error error;
};

// A built application; main thread only.
class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core);
  App(App&&) noexcept;
  ~App();

  AppHandle handle() const;

  // Enters the event loop. Returns the status of the quit request once the
  // exit event has reached the components, or the failure that stopped it.
  std::variant<int, RunFailure> run();

  // For tests: runs the loop until `done()` holds or the time runs out.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // A failure of the setup hook seen by run_until.
  const std::optional<RunFailure>& failure() const;

 private:
  std::shared_ptr<detail::AppCore> core_;
};

class Builder {
 public:
  Builder();
  Builder& component(Component component);
  Builder& invoke_handler(CommandHandler handler);
  Builder& on_page_load(PageLoadHook hook);
  Builder& setup(SetupHook hook);

  std::variant<App, RunFailure> build(Context context);

  // Builds and runs. On a quit request the process exits with its status
  // and this never returns; it returns only the failure that stopped it.
  RunFailure run(Context context);

 private:
  std::vector<Component> components_;
  CommandHandler invoke_handler_;
  PageLoadHook page_load_hook_;
  SetupHook setup_hook_;
};

}  // namespace webshell
