/*
 * The application runtime. MainQueue carries closures posted from any thread to the main thread,
 * with one backend wake-up per batch. AppCore creates the configured windows once the loop runs,
 * routes window events back through weak pointers, and tells components of readiness and exit.
 * WindowHandle and AppHandle share the core and post window changes through that queue. Builder
 * sets up the core facilities, then the application's components, then posts on_ready. App::run
 * drives the loop and returns either the recorded failure or the exit code.
 */
#include <cstdio>
#include <cstdlib>
#include <future>

#include "app_core.h"
#include "core_facilities/core_facilities.h"
#include "webshell/paths.h"

namespace webshell {
namespace detail {

// ---- MainQueue -------------------------------------------------------------

Result<void> MainQueue::post(std::function<void()> task) {
  // The decision is taken under the lock, but the backend is called after the lock is released.
  bool wake = false;
  {
    std::lock_guard lock(shared_->mutex);
    // Posts after close() fail. Callers such as AppHandle::exit discard this result, so a late
    // request is silently dropped.
    if (shared_->closed) return Error("the event loop has ended");
    shared_->tasks.push_back(std::move(task));
    // wake_pending stays set until a drain swaps the tasks out. Three posts before the drain runs
    // therefore make a single wake call.
    if (!shared_->wake_pending) {
      shared_->wake_pending = true;
      wake = true;
    }
  }
  // One wake-up serves every request queued until the drain runs, and the
  // drain takes them in order, so order never depends on the toolkit.
  if (wake) backend_->wake([shared = shared_] { drain(shared); });
  return {};
}

// The batch is taken under the lock and run outside it, so a task may post again. Such a post
// finds wake_pending cleared and schedules a fresh wake-up; it does not join the running batch.
void MainQueue::drain(const std::shared_ptr<Shared>& shared) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(shared->mutex);
    batch.swap(shared->tasks);
    shared->wake_pending = false;
  }
  for (auto& task : batch) task();
}

void MainQueue::close() {
  // dropped is declared before the lock, so it is destroyed after the mutex is released. The
  // captured state of dropped tasks is therefore released without the mutex held.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  dropped.swap(shared_->tasks);
}

// ---- AppCore ---------------------------------------------------------------

AppCore::AppCore(Context ctx, std::unique_ptr<Backend> be)
    : context(std::move(ctx)), backend(std::move(be)), queue(backend.get()),
      main_thread(std::this_thread::get_id()) {}

Result<void> AppCore::create_window(const WindowConfig& config) {
  // The window becomes visible to lookups only at the final emplace, after the backend window
  // exists. A failed creation leaves nothing in the map.
  auto core = std::make_shared<WindowCore>();
  core->label = config.label;
  {
    std::lock_guard lock(windows_mutex);
    if (windows.count(config.label)) {
      return Error("a window with label `" + config.label + "` already exists");
    }
  }

  WindowSetup setup;
  setup.config = &config;
  setup.default_icon = &context.default_window_icon;
  // The prelude script comes first, then each component's non-empty init_script in registration
  // order.
  setup.init_scripts.push_back(page_scripts_prelude());
  for (const auto& component : components) {
    if (!component.init_script.empty()) setup.init_scripts.push_back(component.init_script);
  }

  // The event callbacks hold weak pointers, so they do nothing once the application or this window
  // is gone.
  std::weak_ptr<AppCore> weak_app = weak_from_this();
  std::weak_ptr<WindowCore> weak_window = core;
  WindowEvents events;
  events.on_load = [weak_app, weak_window](LoadPhase phase, const std::string& url) {
    auto app = weak_app.lock();
    auto window = weak_window.lock();
    if (!app || !window || !app->page_load_hook) return;
    app->page_load_hook(WindowHandle(app, window), PageLoadEvent{phase, url});
  };
  events.on_destroyed = [weak_app, weak_window] {
    auto app = weak_app.lock();
    auto window = weak_window.lock();
    if (!app || !window) return;
    // The erase and the emptiness check share one lock, so only the destruction that empties the
    // map requests the exit.
    bool none_left = false;
    {
      std::lock_guard lock(app->windows_mutex);
      app->windows.erase(window->label);
      none_left = app->windows.empty();
    }
    // The backend window stays allocated but inert: requests still queued
    // for it do nothing.
    // Closing the last window ends the application, as users expect.
    if (none_left) app->request_exit(0);
  };
  events.on_ipc_message = [weak_app, weak_window](const std::string& body,
                                                  std::function<void(std::string)> reply) {
    auto app = weak_app.lock();
    auto window = weak_window.lock();
    if (!app || !window) return;
    app->handle_ipc_message(window, body, std::move(reply));
  };

  auto native = backend->create_window(setup, std::move(events));
  if (!native) return native.error();
  core->native = std::move(native).value();
  std::lock_guard lock(windows_mutex);
  windows.emplace(core->label, core);
  return {};
}

void AppCore::on_ready() {
  // ready_done makes any repeated wake-up or call a no-op.
  if (ready_done) return;
  ready_done = true;
  for (const auto& config : context.config.windows) {
    if (!config.create) continue;
    // The first window that fails stops the rest and records a Build failure, which App::run
    // returns instead of an exit code. Windows created before it remain.
    if (auto created = create_window(config); !created) {
      failure = RunFailure{RunFailure::Stage::Build, created.error()};
      backend->quit_loop();
      return;
    }
  }
  if (setup_hook) {
    auto result = setup_hook(AppHandle(shared_from_this()));
    if (!result) {
      failure = RunFailure{RunFailure::Stage::Setup,
                           Error("error encountered during setup hook: " + result.error().message())};
      backend->quit_loop();
      return;
    }
  }
  AppHandle handle(shared_from_this());
  for (auto& component : components) {
    // Components hear Ready only after every configured window and the setup hook have succeeded.
    if (component.on_event) component.on_event(handle, AppEvent{AppEventKind::Ready});
  }
}

void AppCore::request_exit(int code) {
  // The first requested code wins. exit(3) followed by closing the last window (which requests 0)
  // still ends with 3.
  if (!exit_code) exit_code = code;
  backend->quit_loop();
}

void AppCore::deliver_exit() {
  if (exit_delivered) return;
  exit_delivered = true;
  // The queue is closed before components see Exit, so work they post from their exit handlers is
  // refused instead of left pending.
  queue.close();
  AppHandle handle(shared_from_this());
  AppEvent event{AppEventKind::Exit, exit_code.value_or(0)};
  for (auto& component : components) {
    if (component.on_event) component.on_event(handle, event);
  }
}

Result<void> AppCore::setup_component(Component& component) {
  if (!component.setup) return {};
  auto result = component.setup(AppHandle(shared_from_this()));
  if (!result) {
    return Error("failed to set up component `" + component.name + "`: " + result.error().message());
  }
  return {};
}

}  // namespace detail

// ---- InvokeResponder -------------------------------------------------------

InvokeResponder::~InvokeResponder() {
  // A responder destroyed with its sink still set rejects. The page always gets an answer.
  if (sink_) sink_(false, "the command ended without an answer");
}

void InvokeResponder::resolve(nlohmann::json value) {
  if (!sink_) return;
  // The sink is cleared before it is called, so a second resolve or reject, or the destructor,
  // finds it empty and does nothing.
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(true, std::move(value));
}

void InvokeResponder::reject(std::string error) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(false, std::move(error));
}

// ---- WindowHandle ----------------------------------------------------------

WindowHandle::WindowHandle(std::shared_ptr<detail::AppCore> app,
                           std::shared_ptr<detail::WindowCore> window)
    : app_(std::move(app)), window_(std::move(window)) {}

const std::string& WindowHandle::label() const { return window_->label; }

namespace {

template <class Fn>
Result<void> post_to_window(const std::shared_ptr<detail::AppCore>& app,
                            const std::shared_ptr<detail::WindowCore>& window, Fn fn) {
  // The task keeps the WindowCore alive and checks native only when it runs. A window destroyed in
  // the meantime makes it a no-op.
  return app->queue.post([window, fn = std::move(fn)]() mutable {
    if (window->native) fn(*window->native);
  });
}

}  // namespace

Result<void> WindowHandle::navigate(std::string url) const {
  return post_to_window(app_, window_, [url = std::move(url)](detail::BackendWindow& w) {
    w.navigate(url);
  });
}

Result<void> WindowHandle::show() const {
  return post_to_window(app_, window_, [](detail::BackendWindow& w) { w.show(); });
}

Result<void> WindowHandle::set_focus() const {
  return post_to_window(app_, window_, [](detail::BackendWindow& w) { w.focus(); });
}

Result<void> WindowHandle::set_size(Size size) const {
  return post_to_window(app_, window_, [size](detail::BackendWindow& w) { w.set_size(size); });
}

Result<void> WindowHandle::eval(std::string script) const {
  return post_to_window(app_, window_, [script = std::move(script)](detail::BackendWindow& w) {
    w.eval(script);
  });
}

Result<void> WindowHandle::eval_async(std::string body,
                                      std::function<void(Result<std::string>)> done) const {
  return post_to_window(app_, window_,
                        [body = std::move(body), done = std::move(done)](detail::BackendWindow& w) {
                          w.eval_async(body, done);
                        });
}

std::string WindowHandle::current_url() const {
  // Unlike the setters, these read native directly on the calling thread. They give an empty URL
  // or a default state once native is null.
  return window_->native ? window_->native->url() : std::string();
}

WindowState WindowHandle::state() const {
  return window_->native ? window_->native->state() : WindowState{};
}

// ---- AppHandle -------------------------------------------------------------

AppHandle::AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

std::optional<WindowHandle> AppHandle::get_window(std::string_view label) const {
  std::lock_guard lock(core_->windows_mutex);
  auto it = core_->windows.find(label);
  if (it == core_->windows.end()) return std::nullopt;
  return WindowHandle(core_, it->second);
}

std::vector<WindowHandle> AppHandle::windows() const {
  std::lock_guard lock(core_->windows_mutex);
  std::vector<WindowHandle> out;
  for (const auto& [label, window] : core_->windows) out.emplace_back(core_, window);
  return out;
}

const Context& AppHandle::context() const { return core_->context; }

Result<std::filesystem::path> AppHandle::resource_dir() const { return webshell::resource_dir(); }

Result<void> AppHandle::register_component(Component component) const {
  // A duplicate name is refused before setup runs. A failing setup returns before the push, so
  // nothing is registered.
  if (!core_->on_main_thread()) return Error("components are registered on the main thread");
  for (const auto& existing : core_->components) {
    if (existing.name == component.name) {
      return Error("a component named `" + component.name + "` is already registered");
    }
  }
  if (auto result = core_->setup_component(component); !result) return result;
  core_->components.push_back(std::move(component));
  return {};
}

Result<void> AppHandle::open_uri(const std::string& uri) const {
  return core_->backend->open_uri(uri);
}

void AppHandle::exit(int code) const {
  auto core = core_;
  // On the main thread the exit is requested at once. Elsewhere it goes through the queue, so it
  // is lost if the queue is already closed.
  if (core->on_main_thread()) {
    core->request_exit(code);
    return;
  }
  (void)core->queue.post([core, code] { core->request_exit(code); });
}

// ---- App -------------------------------------------------------------------

App::App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

AppHandle App::handle() const { return AppHandle(core_); }

std::variant<int, RunFailure> App::run() {
  core_->backend->run_loop();
  // A failure recorded by on_ready is returned without delivering the Exit event to components.
  if (core_->failure) return *core_->failure;
  core_->deliver_exit();
  return core_->exit_code.value_or(0);
}

bool App::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // The deadline is checked before each iteration. A zero timeout with done() false therefore
  // returns false without iterating. iterate(false) is called between checks, with a 1 ms sleep
  // while still not done.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    core_->backend->iterate(false);
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

const std::optional<RunFailure>& App::failure() const { return core_->failure; }

// ---- Builder ---------------------------------------------------------------

Builder::Builder() = default;

Builder& Builder::component(Component component) {
  components_.push_back(std::move(component));
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}
Builder& Builder::on_page_load(PageLoadHook hook) {
  page_load_hook_ = std::move(hook);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_hook_ = std::move(hook);
  return *this;
}

std::variant<App, RunFailure> Builder::build(Context context) {
  // The order is backend init, core, the app-scheme handler, the termination handler, facilities,
  // application components, then the posted on_ready. Any setup failure returns a Build failure
  // before on_ready is posted.
  auto backend = detail::make_backend();
  if (auto init = backend->init(); !init) {
    return RunFailure{RunFailure::Stage::Build, init.error()};
  }
  auto core = std::make_shared<detail::AppCore>(std::move(context), std::move(backend));
  core->invoke_handler = invoke_handler_;
  core->page_load_hook = page_load_hook_;
  core->setup_hook = setup_hook_;

  std::weak_ptr<detail::AppCore> weak = core;
  core->backend->register_scheme(std::string(kAppScheme),
                                 [weak](std::string_view path) -> std::optional<detail::SchemeResponse> {
                                   auto app = weak.lock();
                                   if (!app) return std::nullopt;
                                   // The handler answers nullopt both when the application is gone
                                   // and when no asset has that path.
                                   const Asset* asset = app->context.find_asset(path);
                                   if (!asset) return std::nullopt;
                                   return detail::SchemeResponse{asset->bytes, asset->mime_type};
                                 });

  core->backend->set_termination_handler([weak] {
    if (auto app = weak.lock()) app->request_exit(0);
  });

  // The shell's built-in facilities come first, so that they answer their
  // names before any component of the application.
  for (auto& facility : core_facilities(core)) {
    if (auto result = core->setup_component(facility); !result) {
      return RunFailure{RunFailure::Stage::Build, result.error()};
    }
    core->components.push_back(std::move(facility));
  }

  for (auto& component : components_) {
    if (auto result = core->setup_component(component); !result) {
      return RunFailure{RunFailure::Stage::Build, result.error()};
    }
    core->components.push_back(std::move(component));
  }
  // The loop above moved each component out, so the remaining entries are cleared.
  components_.clear();

  // The windows and the setup hook come once the event loop runs.
  (void)core->queue.post([weak] {
    // on_ready creates windows, and AppCore::on_main_thread compares against the thread that built
    // the core. Posting the call defers window creation to the first queue drain.
    if (auto app = weak.lock()) app->on_ready();
  });
  return App(std::move(core));
}

RunFailure Builder::run(Context context) {
  auto built = build(std::move(context));
  // A Build failure returns before the loop runs. A failure from run() is returned as well.
  if (auto* failure = std::get_if<RunFailure>(&built)) return *failure;
  auto outcome = std::get<App>(built).run();
  if (auto* failure = std::get_if<RunFailure>(&outcome)) return *failure;
  // Detached threads (readers, waits) may still run: leave without running
  // static destructors under them.
  std::fflush(nullptr);
  // Only a successful run reaches here. _Exit uses the exit code without running atexit handlers
  // or static destructors, so output buffers are flushed just before.
  std::_Exit(std::get<int>(outcome));
}

}  // namespace webshell
