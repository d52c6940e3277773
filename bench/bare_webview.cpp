// The engine's floor for bench/startup: one 1440x900 window holding one web
// view, with nothing added, loading URL.
//
// bare_webview URL             the engine's defaults on the default context
// bare_webview --as-shell URL  the engine set up as tevani sets it up (page
//                              sandbox, software rendering, no GL driver in
//                              this process), so tevani's own cost on top of
//                              the same engine work can be read off
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool as_shell = argc == 3 && std::strcmp(argv[1], "--as-shell") == 0;
  if (argc != 2 && !as_shell) {
    std::fprintf(stderr, "usage: %s [--as-shell] URL\n", argv[0]);
    return 2;
  }
  const char* url = argv[argc - 1];

  if (as_shell) {
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/none", FALSE);
    g_setenv("GDK_GL", "disable", FALSE);
  }
  gtk_init(nullptr, nullptr);
  if (as_shell) g_unsetenv("GDK_GL");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_window_set_title(GTK_WINDOW(window), "bare_webview");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = nullptr;
  if (as_shell) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
  } else {
    view = webkit_web_view_new();
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
