// GTK 3 + WebKitGTK 4.1 backend.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <glib-unix.h>

#include <csignal>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "backend.h"
#include "gtk/gobject_ptr.h"

namespace webshell::detail {
namespace {

using gtk::GObjectPtr;

// Signal connections that disconnect themselves when the owner goes.
class SignalConnections {
 public:
  // Disconnects on destruction so that no handler can still run with a data pointer to an owner
  // that no longer exists.
  ~SignalConnections() { disconnect_all(); }
  template <class F>
  void connect(gpointer instance, const char* signal, F callback, gpointer data) {
    // The handler id returned here is what disconnect_all later uses to find and remove this exact
    // connection.
    gulong id = g_signal_connect(instance, signal, G_CALLBACK(callback), data);
    // Holding a reference keeps the instance valid until disconnect_all checks the id; ref also
    // sinks a floating reference if the instance still has one.
    connections_.emplace_back(GObjectPtr<GObject>::ref(G_OBJECT(instance)), id);
  }
  void disconnect_all() {
    for (auto& [object, id] : connections_) {
      // Ids that are already gone are skipped, since disconnecting an unknown id makes GLib warn.
      if (g_signal_handler_is_connected(object.get(), id)) {
        g_signal_handler_disconnect(object.get(), id);
      }
    }
    // Clearing drops the held instance references, so calling this twice does no harm.
    connections_.clear();
  }

 private:
  // Each entry pairs the instance, kept referenced, with the handler id connected on it.
  std::vector<std::pair<GObjectPtr<GObject>, gulong>> connections_;
};

GdkRGBA to_gdk(const Rgba& c) {
  // Channels of 0–255 become 0.0–1.0; for example r=255 gives 1.0 and a=128 gives about 0.502.
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

// GDK reports geometry in application pixels; the facilities speak physical
// ones, which differ by the monitor's integer scale.
MonitorInfo monitor_info(GdkMonitor* monitor) {
  MonitorInfo info;
  // Every coordinate below is multiplied by this scale; for example a 1920x1080 monitor at x=1920
  // with scale 2 reports 3840x2160 at x=3840.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // The model may be null, and then the name keeps its default value.
  if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
  info.position = {geometry.x * scale, geometry.y * scale};
  info.size = {geometry.width * scale, geometry.height * scale};
  info.work_position = {work.x * scale, work.y * scale};
  info.work_size = {work.width * scale, work.height * scale};
  info.scale_factor = scale;
  return info;
}

// Owns a toplevel GTK window holding one WebKit web view, and forwards load, destroy and
// script-message signals to the WindowEvents callbacks. Once GTK has destroyed the window, calls
// become no-ops, defaults or errors.
class GtkWindowImpl final : public BackendWindow {
 public:
  GtkWindowImpl(const WindowSetup& setup, WindowEvents events) : events_(std::move(events)) {
    const WindowConfig& config = *setup.config;

    // The content manager must exist before the web view, because the view receives it as a
    // construction property.
    content_manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (const auto& source : setup.init_scripts) {
      // Empty sources are skipped. The rest run only in the top frame, before any page script.
      if (source.empty()) continue;
      WebKitUserScript* script = webkit_user_script_new(
          source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content_manager_.get(), script);
      // The manager keeps its own reference to the script, so this one is released.
      webkit_user_script_unref(script);
    }
    // Pages post through window.webkit.messageHandlers.webshellIpc. The with-reply variant lets
    // on_script_message settle the page's promise later.
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_manager_.get(), "webshellIpc", nullptr);

    // ref adds this object's own reference beside the one GTK keeps for toplevels, so the pointer
    // stays usable even after the window is destroyed.
    window_ = GObjectPtr<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* win = GTK_WINDOW(window_.get());
    gtk_window_set_title(win, config.title.c_str());
    // Configured sizes may be fractional and are rounded to the nearest pixel; for example 800.6
    // becomes 801.
    gtk_window_set_default_size(win, static_cast<int>(std::lround(config.width)),
                                static_cast<int>(std::lround(config.height)));
    GdkGeometry hints{};
    int hint_mask = 0;
    // If only one minimum is given, the other axis gets a minimum of 0.
    if (config.min_width || config.min_height) {
      hints.min_width = static_cast<int>(config.min_width.value_or(0));
      hints.min_height = static_cast<int>(config.min_height.value_or(0));
      hint_mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
      // A missing maximum becomes G_MAXINT16 (32767), so only the axis that was given is limited.
      hints.max_width = static_cast<int>(config.max_width.value_or(G_MAXINT16));
      hints.max_height = static_cast<int>(config.max_height.value_or(G_MAXINT16));
      hint_mask |= GDK_HINT_MAX_SIZE;
    }
    // Hints are set only when at least one limit was configured.
    if (hint_mask) gtk_window_set_geometry_hints(win, nullptr, &hints, GdkWindowHints(hint_mask));
    // A position is used only when both x and y are given; otherwise the window is centred if that
    // was asked for.
    if (config.x && config.y) {
      gtk_window_move(win, static_cast<int>(*config.x), static_cast<int>(*config.y));
    } else if (config.center) {
      gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    }
    gtk_window_set_resizable(win, config.resizable);
    gtk_window_set_decorated(win, config.decorations);
    gtk_window_set_deletable(win, config.closable);
    gtk_window_set_accept_focus(win, config.focusable);
    gtk_window_set_focus_on_map(win, config.focus);
    gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar);
    gtk_window_set_keep_above(win, config.always_on_top);
    gtk_window_set_keep_below(win, config.always_on_bottom);
    if (config.visible_on_all_workspaces) gtk_window_stick(win);
    if (config.maximized) gtk_window_maximize(win);
    if (config.fullscreen) gtk_window_fullscreen(win);
    if (setup.default_icon && !setup.default_icon->rgba.empty()) {
      const Icon& icon = *setup.default_icon;
      // The icon's pixels are compiled in and outlive the window.
      auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
          icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
          icon.width * 4, nullptr, nullptr));
      // The window takes its own reference, so the pixbuf can be released at the end of this
      // scope.
      gtk_window_set_icon(win, pixbuf.get());
    }

    // The content manager has to be passed at construction. is-ephemeral makes the view keep no
    // website data on disk.
    web_view_ = GObjectPtr<GtkWidget>::ref(GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_manager_.get(), "is-ephemeral",
        config.incognito ? TRUE : FALSE, nullptr)));
    WebKitWebView* view = WEBKIT_WEB_VIEW(web_view_.get());
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
#ifdef NDEBUG
    // Developer extras default to off in release builds and on otherwise, unless config.devtools
    // says which.
    const bool devtools_default = false;
#else
    const bool devtools_default = true;
#endif
    webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(devtools_default));
    if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());

    if (config.background_color) {
      // Window and web view share the colour so nothing white shows while a
      // page loads.
      GdkRGBA rgba = to_gdk(*config.background_color);
      webkit_web_view_set_background_color(view, &rgba);
      auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
      // CSS rgba() takes channels as 0–255 but alpha as 0–1, so only alpha is divided; for example
      // a=128 becomes about 0.502. Doubled braces are fmt's escape for literal braces.
      std::string rule = fmt::format("window {{ background-color: rgba({},{},{},{}); }}",
                                     config.background_color->r, config.background_color->g,
                                     config.background_color->b,
                                     config.background_color->a / 255.0);
      // A length of -1 means the rule is NUL-terminated. Parse errors are not reported, because no
      // error pointer is passed.
      gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
      // Application priority puts this rule above the theme. The style context keeps the provider
      // alive after css is released.
      gtk_style_context_add_provider(gtk_widget_get_style_context(window_.get()),
                                     GTK_STYLE_PROVIDER(css.get()),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }

    // Only the web view is shown here; the window itself appears through show(), when
    // config.visible is set or later.
    gtk_container_add(GTK_CONTAINER(window_.get()), web_view_.get());
    gtk_widget_show(web_view_.get());

    // Each handler receives this as its data pointer. signals_ disconnects them before this object
    // goes away.
    signals_.connect(view, "load-changed", &GtkWindowImpl::on_load_changed, this);
    signals_.connect(window_.get(), "destroy", &GtkWindowImpl::on_destroy, this);
    // The detail suffix limits this handler to messages for the webshellIpc handler.
    signals_.connect(content_manager_.get(), "script-message-with-reply-received::webshellIpc",
                     &GtkWindowImpl::on_script_message, this);

    // Loading begins before the window is shown, so a hidden window still loads its page.
    webkit_web_view_load_uri(view, config.url.c_str());
    if (config.visible) show();
  }

  ~GtkWindowImpl() override {
    // Disconnecting first stops on_destroy from calling events_ while this object is being torn
    // down.
    signals_.disconnect_all();
    // The window is destroyed only if GTK has not already done so; window_ then releases its
    // reference as a member.
    if (window_ && !destroyed_) gtk_widget_destroy(window_.get());
  }

  void navigate(const std::string& url) override {
    if (destroyed_) return;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view_.get()), url.c_str());
  }

  void show() override {
    if (destroyed_) return;
    gtk_widget_show(window_.get());
    gtk_window_present(GTK_WINDOW(window_.get()));
  }

  void focus() override {
    // Hidden or minimized windows are left alone, so focusing never un-minimizes or reveals a
    // window.
    if (destroyed_ || !gtk_widget_get_visible(window_.get())) return;
    GdkWindow* gdk = gtk_widget_get_window(window_.get());
    if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) return;
    gtk_window_present(GTK_WINDOW(window_.get()));
  }

  void set_size(Size size) override {
    if (destroyed_) return;
    gtk_window_resize(GTK_WINDOW(window_.get()), size.width, size.height);
  }

  void eval(const std::string& script) override {
    if (destroyed_) return;
    // The script runs without a completion callback, and no result or error comes back. The
    // explicit length means the script need not stop at a NUL.
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(web_view_.get()), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // Calls the body as an async function, so a returned promise is awaited. done always receives
  // exactly one value: an error, or the result as JSON text.
  void eval_async(const std::string& body,
                  std::function<void(Result<std::string>)> done) override {
    if (destroyed_) {
      done(Error("the window has been destroyed"));
      return;
    }
    // The callback is allocated on the heap because it must outlive this call. Ownership passes
    // through GIO's user data into the lambda.
    auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(web_view_.get()), body.c_str(), static_cast<gssize>(body.size()), nullptr,
        nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Taking ownership here deletes the callback on every return path, after it has run.
          std::unique_ptr<std::function<void(Result<std::string>)>> cb(
              static_cast<std::function<void(Result<std::string>)>*>(data));
          GError* raw_error = nullptr;
          auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &raw_error));
          std::unique_ptr<GError, gtk::GErrorDeleter> error(raw_error);
          if (!value) {
            (*cb)(Error(error ? error->message : "script failed"));
            return;
          }
          if (jsc_value_is_undefined(value.get())) {
            (*cb)(std::string("null"));
            return;
          }
          // An indent of 0 gives compact JSON. If conversion yields no text, null is reported
          // instead.
          std::unique_ptr<char, gtk::GFreeDeleter> json(jsc_value_to_json(value.get(), 0));
          (*cb)(std::string(json ? json.get() : "null"));
        },
        callback);
  }

  std::string url() const override {
    if (destroyed_) return {};
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(web_view_.get()));
    return uri ? uri : "";
  }

  WindowState state() const override {
    WindowState s;
    // A destroyed window reports a default-constructed state.
    if (destroyed_) return s;
    GtkWindow* win = GTK_WINDOW(window_.get());
    gtk_window_get_size(win, &s.inner_size.width, &s.inner_size.height);
    gtk_window_get_position(win, &s.outer_position.x, &s.outer_position.y);
    // Outer geometry starts equal to the inner one and is replaced below by the frame extents when
    // GDK provides them.
    s.inner_position = s.outer_position;
    s.outer_size = s.inner_size;
    if (GdkWindow* gdk = gtk_widget_get_window(window_.get())) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      // A frame width of 0 means no usable extents, so the inner values stay.
      if (frame.width > 0) {
        s.outer_size = {frame.width, frame.height};
        s.outer_position = {frame.x, frame.y};
      }
      GdkWindowState ws = gdk_window_get_state(gdk);
      s.minimized = ws & GDK_WINDOW_STATE_ICONIFIED;
      s.fullscreen = ws & GDK_WINDOW_STATE_FULLSCREEN;
    }
    s.scale_factor = gtk_widget_get_scale_factor(window_.get());
    const char* title = gtk_window_get_title(win);
    s.title = title ? title : "";
    s.visible = gtk_widget_get_visible(window_.get());
    s.focused = gtk_window_is_active(win);
    s.maximized = gtk_window_is_maximized(win);
    s.decorated = gtk_window_get_decorated(win);
    s.resizable = gtk_window_get_resizable(win);
    s.closable = gtk_window_get_deletable(win);
    s.enabled = gtk_widget_get_sensitive(window_.get());
    return s;
  }

  // Uses the monitor under the realized GDK window, otherwise the one at the window's requested
  // position. An empty optional means neither found a monitor.
  Result<std::optional<MonitorInfo>> current_monitor() const override {
    if (destroyed_) return Error("the window has been destroyed");
    GdkDisplay* display = gtk_widget_get_display(window_.get());
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* gdk = gtk_widget_get_window(window_.get())) {
      monitor = gdk_display_get_monitor_at_window(display, gdk);
    }
    if (!monitor) {
      // A window that was never shown has no GDK window yet; its requested
      // position still says where it will appear.
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(window_.get()), &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (!monitor) return std::optional<MonitorInfo>();
    return std::optional<MonitorInfo>(monitor_info(monitor));
  }

  Result<void> toggle_maximize() override {
    if (destroyed_) return Error("the window has been destroyed");
    GtkWindow* win = GTK_WINDOW(window_.get());
    // A window the user may not resize is not resized this way either.
    if (!gtk_window_get_resizable(win)) return {};
    if (gtk_window_is_maximized(win)) {
      gtk_window_unmaximize(win);
    } else {
      gtk_window_maximize(win);
    }
    return {};
  }

  Result<void> toggle_devtools() override {
    if (destroyed_) return Error("the window has been destroyed");
    WebKitWebView* view = WEBKIT_WEB_VIEW(web_view_.get());
    // Toggling fails with an error when developer extras were disabled through config.devtools or
    // the build default.
    if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view))) {
      return Error("devtools are disabled for this window");
    }
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    // The inspector has a web view of its own only while it is open.
    if (webkit_web_inspector_get_web_view(inspector)) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return {};
  }

 private:
  // Only COMMITTED (reported as Started) and FINISHED reach on_load; other load events are
  // ignored. A missing URI is passed as an empty string.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (!self->events_.on_load) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_COMMITTED) {
      self->events_.on_load(LoadPhase::Started, uri ? uri : "");
    } else if (event == WEBKIT_LOAD_FINISHED) {
      self->events_.on_load(LoadPhase::Finished, uri ? uri : "");
    }
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // GTK has destroyed the widget, so this flag turns later calls into no-ops or errors; window_
    // still holds a valid reference.
    self->destroyed_ = true;
    if (self->events_.on_destroyed) self->events_.on_destroyed();
  }

  // Returning TRUE tells WebKit that the reply will be given, now or later through answer.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // Only text messages are understood; anything else gets an error reply
    // so the page's promise still settles.
    std::string body;
    // A value that is not a string leaves body empty.
    if (jsc_value_is_string(value)) {
      std::unique_ptr<char, gtk::GFreeDeleter> text(jsc_value_to_string(value));
      body = text.get();
    }
    // The reply may come later; keep the reply object and the page's script
    // context alive until then.
    webkit_script_message_reply_ref(reply);
    auto context = GObjectPtr<JSCContext>::ref(jsc_value_get_context(value));
    // The context is wrapped in a shared_ptr because GObjectPtr is move-only, and std::function
    // needs a copyable lambda.
    auto answer = [reply, context = std::make_shared<GObjectPtr<JSCContext>>(std::move(context))](
                      std::string json) {
      // The reply is a JS string holding JSON text, which the page's plumbing parses into ok and
      // payload.
      auto result = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context->get(), json.c_str()));
      webkit_script_message_reply_return_value(reply, result.get());
      webkit_script_message_reply_unref(reply);
    };
    if (self->events_.on_ipc_message) {
      self->events_.on_ipc_message(body, std::move(answer));
    } else {
      // The fallback keeps the same {ok, payload} shape, so the page's promise is rejected rather
      // than left pending.
      answer(R"({"ok":false,"payload":"page calls are not available"})");
    }
    return TRUE;
  }

  WindowEvents events_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GObjectPtr<GtkWidget> window_;
  GObjectPtr<GtkWidget> web_view_;
  // signals_ is declared after the GObject members, so it is destroyed before them and its held
  // instances are still alive when disconnecting.
  SignalConnections signals_;
  // Set only by on_destroy, and checked by every public method.
  bool destroyed_ = false;
};

// Runs GTK's default main context, serves the app scheme from in-process bytes, and turns
// termination signals into calls on the main loop.
class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override {
    // Signal sources are removed because their callbacks hold this as a raw pointer.
    for (guint id : signal_sources_) g_source_remove(id);
    if (loop_) g_main_loop_unref(loop_);
  }

  Result<void> init() override {
    // Null argc and argv are accepted. The check fails when no display can be opened.
    if (!gtk_init_check(nullptr, nullptr)) {
      return Error("failed to initialise GTK: cannot open display");
    }
    loop_ = g_main_loop_new(nullptr, FALSE);
    return {};
  }

  void register_scheme(std::string scheme, SchemeHandler handler) override {
    // WebKit takes a scheme once per web context; the default context lives
    // as long as the process, so the handler of the newest application wins.
    static std::map<std::string, SchemeHandler> handlers;
    // Storing a handler again for a known scheme replaces it in the map. WebKit keeps a pointer to
    // that map entry, and std::map entries stay at fixed addresses, so the newest handler is
    // reached without registering again.
    bool first = handlers.find(scheme) == handlers.end();
    handlers[scheme] = std::move(handler);
    if (!first) return;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &GtkBackend::on_scheme_request,
                                           &handlers[scheme], nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marking the scheme secure and CORS-enabled lets its pages count as secure contexts and fetch
    // their own resources.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  Result<std::unique_ptr<BackendWindow>> create_window(const WindowSetup& setup,
                                                       WindowEvents events) override {
    return std::unique_ptr<BackendWindow>(std::make_unique<GtkWindowImpl>(setup, std::move(events)));
  }

  void wake(std::function<void()> task) override {
    // The task runs once on the main context at default priority. The destroy notify frees it
    // after it runs, or if the source is removed first.
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void set_termination_handler(std::function<void()> handler) override {
    termination_handler_ = std::move(handler);
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
      signal_sources_.push_back(g_unix_signal_add(
          signo,
          [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkBackend*>(data);
            if (self->termination_handler_) self->termination_handler_();
            // The source stays installed, so a repeated signal calls the handler again.
            return G_SOURCE_CONTINUE;
          },
          this));
    }
  }

  void run_loop() override {
    // Returns at once if quit_loop already ran, since a quit issued before g_main_loop_run does
    // not stop a later run.
    if (quit_requested_) return;
    g_main_loop_run(loop_);
  }

  void quit_loop() override {
    quit_requested_ = true;
    g_main_loop_quit(loop_);
  }

  Result<void> open_uri(const std::string& uri) override {
    GError* raw = nullptr;
    // The URI opens in the application the desktop associates with its scheme or type.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
      std::unique_ptr<GError, gtk::GErrorDeleter> error(raw);
      return Error(error ? error->message : "no application opens this address");
    }
    return {};
  }

  // Dispatches at most one batch of pending events on the default context. With may_block set, it
  // waits for an event if none is ready.
  void iterate(bool may_block) override { g_main_context_iteration(nullptr, may_block); }

  Result<std::vector<MonitorInfo>> monitors() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Error("no display");
    std::vector<MonitorInfo> out;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      // Indexes that yield no monitor are skipped, so the result may hold fewer than count
      // entries.
      if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
        out.push_back(monitor_info(monitor));
      }
    }
    return out;
  }

  Result<std::optional<MonitorInfo>> primary_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Error("no display");
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return std::optional<MonitorInfo>();
    return std::optional<MonitorInfo>(monitor_info(monitor));
  }

  Result<Position> cursor_position() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return Error("no pointer device");
    int x = 0, y = 0;
    // GDK reports the pointer in application pixels, so it is scaled by the monitor under it; for
    // example (100, 50) on a scale-2 monitor gives (200, 100). With no monitor there, the scale is
    // 1.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return Position{x * scale, y * scale};
  }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* handler = static_cast<SchemeHandler*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Only the application's own host serves files; the path must match an
    // embedded file exactly.
    std::string expected_prefix = std::string(kAppScheme) + "://" + std::string(kAppHost) + "/";
    std::optional<SchemeResponse> found;
    if (uri && std::string_view(uri).starts_with(expected_prefix)) {
      const char* path = webkit_uri_scheme_request_get_path(request);
      if (path) found = (*handler)(path);
    }
    // Both a foreign URI and a path the handler does not know end here with a not-found error.
    if (!found) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file: %s",
                                  uri ? uri : "");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // The bytes are compiled in and live as long as the process.
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_data(
        found->bytes.data(), static_cast<gssize>(found->bytes.size()), nullptr));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(found->bytes.size())));
    // Copied into a std::string to get a NUL-terminated text for the C calls.
    std::string mime(found->mime_type);
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    // Scripts read the type from the headers (fetch), so state it there too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Content-Length",
                                std::to_string(found->bytes.size()).c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // Created by init(); run_loop and quit_loop need init to have succeeded first.
  GMainLoop* loop_ = nullptr;
  bool quit_requested_ = false;
  std::function<void()> termination_handler_;
  std::vector<guint> signal_sources_;
};

}  // namespace

// The only factory here, returning the GTK backend; init() must succeed before windows are
// created.
std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace webshell::detail
