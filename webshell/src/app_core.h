#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "webshell/app.h"

namespace webshell::detail {

// Requests posted from any thread, run on the main thread in posting order.
class MainQueue {
 public:
  explicit MainQueue(Backend* backend) : backend_(backend), shared_(std::make_shared<Shared>()) {}
  ~MainQueue() { close(); }
  Result<void> post(std::function<void()> task);
  // No request is accepted from now on; queued ones are dropped.
  void close();

 private:
  // Lives as long as a wake-up the toolkit still holds, so a wake-up that
  // fires after the application is gone finds an empty, closed queue.
  struct Shared {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool closed = false;
    bool wake_pending = false;
  };
  static void drain(const std::shared_ptr<Shared>& shared);

  Backend* backend_;
  std::shared_ptr<Shared> shared_;
};

class WindowCore {
 public:
  std::string label;
  std::unique_ptr<BackendWindow> native;  // main thread only; null once destroyed
};

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(Context context, std::unique_ptr<Backend> backend);

  Context context;
  std::unique_ptr<Backend> backend;
  MainQueue queue;
  std::thread::id main_thread;

  std::vector<Component> components;
  CommandHandler invoke_handler;
  PageLoadHook page_load_hook;
  SetupHook setup_hook;

  std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows;

  std::optional<int> exit_code;
  std::optional<RunFailure> failure;
  bool ready_done = false;
  bool exit_delivered = false;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

  // Main thread: creates the configured windows, calls the setup hook,
  // then tells the components the application is ready.
  void on_ready();
  Result<void> create_window(const WindowConfig& config);
  void request_exit(int code);
  void deliver_exit();
  Result<void> setup_component(Component& component);

  // The page plumbing of one window (see ipc.cpp).
  void handle_ipc_message(const std::shared_ptr<WindowCore>& window, const std::string& body,
                          std::function<void(std::string)> reply);
  std::string page_scripts_prelude() const;
  static const std::string& ipc_key();
  // Hands an admitted call to its component or the application's handler.
  void dispatch(Invoke& invoke);
  void dispatch_unguarded(Invoke& invoke);
};

}  // namespace webshell::detail
