// The reference of the start-up benchmark: the smallest WebKitGTK window there is, with the
// launcher's window size, showing an (almost) empty page: one word, so that its first paint can
// be seen. The page posts one message to the host when it has loaded; the host answers it with
// a script, as the launcher answers a command, and prints "answered" on standard output.
// Runs until SIGTERM.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><body style=\"margin:0;background:#161a24;color:#e8ebf3\">"
    "<p>ready</p><script>window.webkit.messageHandlers.bench.postMessage('hello');</script>"
    "</body></html>";

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  const char* answer = "document.title = 'answered';";
  webkit_web_view_evaluate_javascript(view, answer, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  std::printf("answered\n");
  std::fflush(stdout);
}

gboolean on_stop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Empty Window");
  gtk_window_set_default_size(GTK_WINDOW(window), 840, 532);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, kPage, "about:blank");
  g_unix_signal_add(SIGTERM, on_stop, loop);
  g_main_loop_run(loop);
  return 0;
}
