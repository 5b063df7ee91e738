#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/app.h"
#include "webshell/context.h"
#include "webshell/result.h"

namespace webshell::detail {

// What a window tells the core. Called on the main thread.
struct WindowEvents {
  std::function<void(LoadPhase, const std::string& url)> on_load;
  std::function<void()> on_destroyed;
  // A message from the page plumbing; `reply` answers it once.
  std::function<void(const std::string& body, std::function<void(std::string reply)> reply)>
      on_ipc_message;
};

struct WindowSetup {
  const WindowConfig* config = nullptr;
  std::vector<std::string> init_scripts;  // top frame, document start
  const Icon* default_icon = nullptr;
};

// A display as the facilities report it, in physical pixels.
struct MonitorInfo {
  std::optional<std::string> name;
  Position position;
  Size size;
  Position work_position;
  Size work_size;
  double scale_factor = 1.0;
};

// What a backend answers for an operation it does not offer.
inline constexpr std::string_view kNotSupportedByBackend = "not supported by this backend";

class BackendWindow {
 public:
  virtual ~BackendWindow() = default;
  virtual void navigate(const std::string& url) = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual void set_size(Size size) = 0;
  virtual void eval(const std::string& script) = 0;
  // Runs `body` as an async function in the page and hands back its result
  // as JSON (a rejection or exception as an error).
  virtual void eval_async(const std::string& body,
                          std::function<void(Result<std::string>)> done) = 0;
  virtual std::string url() const = 0;
  virtual WindowState state() const = 0;
  // The display holding the window (the nearest one while it is unmapped);
  // nullopt when there is no display at all.
  virtual Result<std::optional<MonitorInfo>> current_monitor() const {
    return Error(std::string(kNotSupportedByBackend));
  }
  // Maximizes a resizable window, or restores a maximized one.
  virtual Result<void> toggle_maximize() { return Error(std::string(kNotSupportedByBackend)); }
  // Opens the web inspector, or closes it when it is open.
  virtual Result<void> toggle_devtools() { return Error(std::string(kNotSupportedByBackend)); }
};

struct SchemeResponse {
  std::span<const std::uint8_t> bytes;
  std::string_view mime_type;
};
using SchemeHandler = std::function<std::optional<SchemeResponse>(std::string_view path)>;

// The platform operations the portable core builds on.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Result<void> init() = 0;
  virtual void register_scheme(std::string scheme, SchemeHandler handler) = 0;
  virtual Result<std::unique_ptr<BackendWindow>> create_window(const WindowSetup& setup,
                                                               WindowEvents events) = 0;
  // Thread-safe: have `task` run on the main thread soon.
  virtual void wake(std::function<void()> task) = 0;
  // Called on the main thread when the session asks the process to end
  // (SIGTERM, SIGINT, SIGHUP on POSIX): treated like the user quitting.
  virtual void set_termination_handler(std::function<void()> handler) = 0;
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;
  // Hands an address to the desktop's default handler for its kind (browser,
  // mail, telephony), without a shell in between.
  virtual Result<void> open_uri(const std::string& uri) = 0;
  // One iteration of the main loop, for tests.
  virtual void iterate(bool may_block) = 0;
  // Main thread: the displays, the one the session calls primary (nullopt
  // when it names none), and where the pointer is, in physical pixels.
  virtual Result<std::vector<MonitorInfo>> monitors() {
    return Error(std::string(kNotSupportedByBackend));
  }
  virtual Result<std::optional<MonitorInfo>> primary_monitor() {
    return Error(std::string(kNotSupportedByBackend));
  }
  virtual Result<Position> cursor_position() { return Error(std::string(kNotSupportedByBackend)); }
};

std::unique_ptr<Backend> make_backend();

}  // namespace webshell::detail
