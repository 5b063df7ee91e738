// The smallest GTK 3 + WebKitGTK program that shows a page: the yardstick the
// desktop shell's startup is compared with. It opens a 1440x900 window with a
// web view, loads the URL given as the only argument and, when the load has
// finished, prints "loaded" and exits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer /*data*/) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Flushed at once: the measuring harness reads this line through a pipe.
  std::puts("loaded");
  std::fflush(stdout);
  gtk_main_quit();
}

// A failed load still ends in WEBKIT_LOAD_FINISHED; saying why helps whoever
// reads the harness's transcript.
gboolean on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, gchar* uri,
                        GError* error, gpointer /*data*/) {
  std::fprintf(stderr, "bare_webkit: loading %s failed: %s\n", uri, error->message);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_webkit URL\n");
    return 2;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
