#include "shell/window.hpp"

#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <deque>
#include <mutex>

#include "log/log.hpp"
#include "shell/asset_scope.hpp"
#include "shell/page_bridge.hpp"
#include "window/gtk_desktop.hpp"
#include "window/icon.hpp"
#include "window/main_thread.hpp"

namespace brask::window {
namespace {

using namespace brask::shell;

constexpr std::string_view kTarget = "shell::window";
constexpr const char* kAppScheme = "brask";
constexpr const char* kAssetScheme = "asset";
constexpr const char* kHandlerName = "brask";

// Host -> page messages wait here until the main loop evaluates them, in order. The queue
// outlives the window: answers of calls still running when it closes are dropped.
struct Outbox {
  std::mutex mutex;
  std::deque<std::string> messages;
  bool scheduled = false;
  WebKitWebView* view = nullptr;  // null once closed
};

gboolean flush_outbox(gpointer data) {
  auto* outbox = static_cast<std::shared_ptr<Outbox>*>(data);
  std::deque<std::string> messages;
  WebKitWebView* view;
  {
    std::lock_guard lock((*outbox)->mutex);
    messages.swap((*outbox)->messages);
    (*outbox)->scheduled = false;
    view = (*outbox)->view;
  }
  if (view && !messages.empty()) {
    std::string script = "(function(d){if(d){";
    for (const auto& m : messages) script += "d(" + m + ");";
    script += "}})(window.__BRASK_INTERNALS__&&window.__BRASK_INTERNALS__.deliver)";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

void free_outbox_ref(gpointer data) { delete static_cast<std::shared_ptr<Outbox>*>(data); }

struct Window : MainWindow {
  App& app;
  WindowConfig config;
  PageConfig page;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GMainLoop* loop = nullptr;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
  std::shared_ptr<PageBridge> bridge;
  bool fullscreen = false;
  int last_width = 0;
  int last_height = 0;
  // The last primary button press in the page: where a drag of the title bar starts.
  struct Press {
    guint button;
    int x_root;
    int y_root;
    guint32 time;
  };
  std::optional<Press> press;

  Window(App& a, WindowConfig w, PageConfig p) : app(a), config(std::move(w)), page(std::move(p)) {}

  const std::string& label() const override { return config.label; }
  bool focus() override {
    if (!window) return false;
    gtk_window_present(GTK_WINDOW(window));
    return true;
  }
};

void send_to_page(const std::shared_ptr<Outbox>& outbox, std::string message) {
  std::lock_guard lock(outbox->mutex);
  if (!outbox->view) return;
  outbox->messages.push_back(std::move(message));
  if (outbox->scheduled) return;
  outbox->scheduled = true;
  // Never run inline (as g_main_context_invoke would on the loop's thread): the lock is held.
  g_idle_add_full(G_PRIORITY_DEFAULT, flush_outbox, new std::shared_ptr<Outbox>(outbox),
                  free_outbox_ref);
}

bool from_app_origin(const char* uri) {
  return uri && std::string_view(uri).starts_with(kAppOrigin);
}

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The bytes of an embedded file, inflated when it is stored compressed.
GBytes* embedded_bytes(const EmbeddedFile& file) {
  if (!file.compressed) return g_bytes_new_static(file.bytes.data(), file.bytes.size());
  auto* content = new std::string(embedded_content(file));
  return g_bytes_new_with_free_func(
      content->data(), content->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      content);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Window*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const EmbeddedFile* found =
      from_app_origin(uri)
          ? find_embedded(self->page.assets, webkit_uri_scheme_request_get_path(request))
          : nullptr;
  if (!found) return finish_error(request, G_IO_ERROR_NOT_FOUND, "not found");
  GBytes* bytes = embedded_bytes(*found);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response,
                                              std::string(content_type_for(found->path)).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              self->page.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Window*>(data);
  auto path = asset_path(webkit_uri_scheme_request_get_path(request));
  auto* scope = self->app.try_state<AssetScope>();
  std::expected<int, AssetRefusal> opened = std::unexpected(AssetRefusal::outside);
  if (path && scope) opened = scope->open(*path);
  if (!opened && opened.error() == AssetRefusal::outside) {
    log::warn(kTarget, "Refused to serve {} to the page: outside the data folder",
              webkit_uri_scheme_request_get_uri(request));
    return finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "not allowed");
  }
  struct stat info {};
  if (!opened || ::fstat(*opened, &info) != 0) {
    if (opened) ::close(*opened);
    return finish_error(request, G_IO_ERROR_NOT_FOUND, "not found");
  }
  // The stream owns the descriptor from here.
  GInputStream* stream = g_unix_input_stream_new(*opened, TRUE);
  gchar* type = g_content_type_guess(path->c_str(), nullptr, 0, nullptr);
  gchar* mime = g_content_type_get_mime_type(type);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(info.st_size));
  if (mime) webkit_uri_scheme_response_set_content_type(response, mime);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_free(mime);
  g_free(type);
  g_object_unref(stream);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (from_app_origin(uri)) return FALSE;
  // Browsers ignore the policy's navigate-to, so the host keeps the page at home.
  log::warn(kTarget, "Refused to navigate the window to {}", uri ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<Window*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  CallOrigin origin;
  origin.window = self->config.label;
  origin.embedded_page = from_app_origin(webkit_web_view_get_uri(self->view));
  std::string message(text);
  g_free(text);
  self->bridge->receive(message, origin);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    self->press = Window::Press{event->button, static_cast<int>(event->x_root),
                                static_cast<int>(event->y_root), event->time};
  }
  return FALSE;
}

gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) {
  static_cast<Window*>(data)->app.emit("window://focus-changed", Json(event->in != 0));
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (event->width != self->last_width || event->height != self->last_height) {
    self->last_width = event->width;
    self->last_height = event->height;
    self->app.emit("window://resized", Json{{"width", event->width}, {"height", event->height}});
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<Window*>(data)->fullscreen =
      (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  g_main_loop_quit(static_cast<Window*>(data)->loop);
  return TRUE;
}

gboolean on_stop_signal(gpointer data) {
  g_main_loop_quit(static_cast<Window*>(data)->loop);
  return G_SOURCE_CONTINUE;
}

Plugin window_plugin(const std::shared_ptr<Window>& shared) {
  std::weak_ptr<Window> weak = shared;
  // Runs `act` on the window when the call names it (or no window), on the main loop's thread.
  auto on_window = [weak](const Args& args, auto act) -> Answer {
    auto label = args.optional<std::string>("label");
    auto self = weak.lock();
    if (!self || !self->window || (label && *label != self->config.label)) {
      return std::unexpected(Json("window not found"));
    }
    return act(*self, GTK_WINDOW(self->window));
  };
  using Act = std::function<Answer(Window&, GtkWindow*)>;
  auto command = [on_window](std::string name, Act act) {
    return Command{std::move(name), Command::Mode::sync,
                   [on_window, act](Context&, const Args& args) { return on_window(args, act); }};
  };
  Plugin plugin;
  plugin.name = "window";
  plugin.commands = {
      command("is_focused",
              [](Window&, GtkWindow* w) -> Answer { return Json(gtk_window_is_active(w) != 0); }),
      command(
          "is_maximized",
          [](Window&, GtkWindow* w) -> Answer { return Json(gtk_window_is_maximized(w) != 0); }),
      command("is_fullscreen",
              [](Window& self, GtkWindow*) -> Answer { return Json(self.fullscreen); }),
      command("minimize",
              [](Window&, GtkWindow* w) -> Answer {
                gtk_window_iconify(w);
                return Json();
              }),
      command("maximize",
              [](Window&, GtkWindow* w) -> Answer {
                gtk_window_maximize(w);
                return Json();
              }),
      command("unmaximize",
              [](Window&, GtkWindow* w) -> Answer {
                gtk_window_unmaximize(w);
                return Json();
              }),
      command("internal_toggle_maximize",
              [](Window& self, GtkWindow* w) -> Answer {
                if (!self.config.resizable || !self.config.maximizable) return Json();
                if (gtk_window_is_maximized(w)) {
                  gtk_window_unmaximize(w);
                } else {
                  gtk_window_maximize(w);
                }
                return Json();
              }),
      {"set_fullscreen", Command::Mode::sync,
       [on_window](Context&, const Args& args) -> Answer {
         bool value = args.required<bool>("value");
         return on_window(args, [value](Window&, GtkWindow* w) -> Answer {
           if (value) {
             gtk_window_fullscreen(w);
           } else {
             gtk_window_unfullscreen(w);
           }
           return Json();
         });
       }},
      command("close",
              [](Window& self, GtkWindow*) -> Answer {
                if (self.config.closable) g_main_loop_quit(self.loop);
                return Json();
              }),
      command("start_dragging",
              [](Window& self, GtkWindow* w) -> Answer {
                if (!self.press)
                  return std::unexpected(Json("no pointer press to drag the window with"));
                gtk_window_begin_move_drag(w, static_cast<int>(self.press->button),
                                           self.press->x_root, self.press->y_root,
                                           self.press->time);
                self.press.reset();
                return Json();
              }),
  };
  return plugin;
}

void build_window(Window& self) {
  WebKitWebContext* context = webkit_web_context_get_default();
  // One small page from the program itself: no cache worth keeping.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAppScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_request, &self, nullptr);
  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_asset_request, &self, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto bridge = bridge_script();
  std::string source(bridge);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, (std::string("script-message-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_script_message), &self);
  webkit_user_content_manager_register_script_message_handler(content, kHandlerName);

  self.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(self.view);
  webkit_settings_set_enable_developer_extras(settings, self.page.developer_tools);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // The page draws flat layers that need no GPU; composited, the web process holds a GL context
  // (a software one without a GPU) and a third more memory (bench/startup).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Nothing of a browser that the launcher's one page never uses.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  g_signal_connect(self.view, "decide-policy", G_CALLBACK(on_decide_policy), &self);
  g_signal_connect(self.view, "button-press-event", G_CALLBACK(on_button_press), &self);

  const auto& c = self.config;
  self.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(self.window);
  gtk_window_set_title(w, c.title.c_str());
  gtk_window_set_default_size(w, c.width, c.height);
  GdkGeometry hints{};
  hints.min_width = c.min_width;
  hints.min_height = c.min_height;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(w, c.resizable);
  gtk_window_set_decorated(w, c.decorations);
  gtk_window_set_deletable(w, c.closable);
  if (c.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (c.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(self.window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(self.window, visual);
      gtk_widget_set_app_paintable(self.window, TRUE);
    }
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(self.view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(self.window), GTK_WIDGET(self.view));
  g_signal_connect(self.window, "delete-event", G_CALLBACK(on_delete), &self);
  g_signal_connect(self.window, "focus-in-event", G_CALLBACK(on_focus_change), &self);
  g_signal_connect(self.window, "focus-out-event", G_CALLBACK(on_focus_change), &self);
  g_signal_connect(self.window, "configure-event", G_CALLBACK(on_configure), &self);
  g_signal_connect(self.window, "window-state-event", G_CALLBACK(on_window_state), &self);
  if (c.maximized) gtk_window_maximize(w);
  if (c.fullscreen) gtk_window_fullscreen(w);
  if (c.visible) gtk_widget_show_all(self.window);
  if (c.visible && c.focus) gtk_window_present(w);

  {
    std::lock_guard lock(self.outbox->mutex);
    self.outbox->view = self.view;
  }
  std::string uri = std::string(kAppOrigin) + c.url;
  webkit_web_view_load_uri(self.view, uri.c_str());
}

std::expected<void, std::string> run_window(
    App& app, const WindowConfig& config, const PageConfig& page,
    const std::function<std::expected<void, std::string>()>& on_ready) {
  g_set_prgname("brask-launcher");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return std::unexpected(
        fmt::format("cannot open the display {}", display ? display : (wayland ? wayland : "")));
  }
  set_default_window_icon();
  auto self = std::make_shared<Window>(app, config, page);
  auto outbox = self->outbox;
  self->bridge = std::make_shared<PageBridge>(
      app, [outbox](std::string m) { send_to_page(outbox, std::move(m)); });
  app.attach_outlet(self->bridge);
  app.register_core_plugin(window_plugin(self));
  self->loop = g_main_loop_new(nullptr, FALSE);
  build_window(*self);
  set_desktop_window(self->window);
  set_desktop_loop_running(true);
  app.manage<MainWindow>(self);
  app.manage<Desktop>(std::make_shared<GtkDesktop>());
  guint term = g_unix_signal_add(SIGTERM, on_stop_signal, self.get());
  guint intr = g_unix_signal_add(SIGINT, on_stop_signal, self.get());
  guint hup = g_unix_signal_add(SIGHUP, on_stop_signal, self.get());

  auto ready = on_ready ? on_ready() : std::expected<void, std::string>{};
  if (ready) g_main_loop_run(self->loop);

  g_source_remove(term);
  g_source_remove(intr);
  g_source_remove(hup);
  // Out of the app's states before the loop counts as ended: from then on, jobs posted to the
  // main thread run on the poster's thread and must not find the window.
  app.take_state<MainWindow>();
  app.take_state<Desktop>();
  set_desktop_loop_running(false);
  set_desktop_window(nullptr);
  {
    std::lock_guard lock(outbox->mutex);
    outbox->view = nullptr;
  }
  app.detach_outlet(self->bridge);
  if (ready) app.run_event(RunEvent::ExitRequested);
  gtk_widget_destroy(self->window);
  self->window = nullptr;
  self->view = nullptr;
  // Let the web view's processes wind down before the exit hooks run.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_loop_unref(self->loop);
  if (!ready) return std::unexpected(ready.error());
  app.run_event(RunEvent::Exit);
  return {};
}

}  // namespace
}  // namespace brask::window

// What the launcher looks up after loading this module.
extern "C" const brask::shell::WindowModule* brask_window_module() {
  static const brask::shell::WindowModule module{brask::shell::kWindowModuleAbi,
                                                 &brask::window::run_window};
  return &module;
}
