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
  explicit MainQueue(Backend* backend) : backend_(backend) {}
  Result<void> post(std::function<void()> task);
  // Main thread: runs everything queued so far.
  void drain();
  // No request is accepted from now on; queued ones are dropped.
  void close();

 private:
  Backend* backend_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
  bool wake_pending_ = false;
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
};

}  // namespace webshell::detail
