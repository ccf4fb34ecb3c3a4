#include "shell/window.hpp"

#include <fmt/format.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "log/log.hpp"
#include "shell/asset_scope.hpp"
#include "shell/page_bridge.hpp"
#include "shell/services.hpp"
#include "shell/window_control.hpp"
#include "window/gtk_desktop.hpp"
#include "window/icon.hpp"
#include "window/log_targets.hpp"
#include "window/main_thread.hpp"
#include "window/page_fonts.hpp"

namespace brask::window {
namespace {

using namespace brask::shell;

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

// Logical desktop pixels to the desktop's own at `scale`.
std::int64_t physical(int logical, int scale) { return std::int64_t{logical} * scale; }

Monitor monitor_of(GdkMonitor* monitor) {
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  Monitor out;
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  out.size = {physical(area.width, scale), physical(area.height, scale)};
  out.position = {physical(area.x, scale), physical(area.y, scale)};
  out.work_size = {physical(work.width, scale), physical(work.height, scale)};
  out.work_position = {physical(work.x, scale), physical(work.y, scale)};
  out.scale_factor = scale;
  return out;
}

std::optional<Monitor> maybe_monitor(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  return monitor_of(monitor);
}

// Every call runs on the GTK main loop's thread: the page's calls arrive through the script
// message handler there, and the window's commands are synchronous.
struct Window : MainWindow, WindowControl {
  App& app;
  WindowConfig config;
  PageConfig page;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GMainLoop* loop = nullptr;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
  std::shared_ptr<PageBridge> bridge;
  GdkWindowState state = GdkWindowState(0);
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

  GtkWindow* gtk() const { return GTK_WINDOW(window); }
  int scale() const { return gtk_widget_get_scale_factor(window); }
  GdkDisplay* display() const { return gtk_widget_get_display(window); }
  // Where the window's frame is on the screen, in logical pixels; without a frame (the page
  // draws its own title bar) that is the window itself.
  GdkRectangle frame() const {
    GdkRectangle rect{0, 0, 0, 0};
    if (GdkWindow* gdk = gtk_widget_get_window(window)) {
      gdk_window_get_frame_extents(gdk, &rect);
    } else {
      gtk_window_get_position(gtk(), &rect.x, &rect.y);
      gtk_window_get_size(gtk(), &rect.width, &rect.height);
    }
    return rect;
  }

  const std::string& label() const override { return config.label; }
  bool open() const override { return window != nullptr; }
  bool focus() override {
    if (!window) return false;
    gtk_window_present(gtk());
    return true;
  }

  std::string title() override {
    const char* title = gtk_window_get_title(gtk());
    return title ? title : "";
  }
  double scale_factor() override { return scale(); }
  PhysicalSize inner_size() override {
    int width = 0;
    int height = 0;
    gtk_window_get_size(gtk(), &width, &height);
    return {physical(width, scale()), physical(height, scale())};
  }
  PhysicalSize outer_size() override {
    GdkRectangle rect = frame();
    return {physical(rect.width, scale()), physical(rect.height, scale())};
  }
  PhysicalPosition inner_position() override {
    int x = 0;
    int y = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(window)) {
      gdk_window_get_origin(gdk, &x, &y);
    } else {
      gtk_window_get_position(gtk(), &x, &y);
    }
    return {physical(x, scale()), physical(y, scale())};
  }
  PhysicalPosition outer_position() override {
    GdkRectangle rect = frame();
    return {physical(rect.x, scale()), physical(rect.y, scale())};
  }
  PhysicalSize webview_size() override {
    GtkAllocation area;
    gtk_widget_get_allocation(GTK_WIDGET(view), &area);
    return {physical(area.width, scale()), physical(area.height, scale())};
  }
  PhysicalPosition webview_position() override {
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view), window, 0, 0, &x, &y);
    return {physical(x, scale()), physical(y, scale())};
  }
  std::vector<Monitor> monitors() override {
    std::vector<Monitor> out;
    GdkDisplay* shown = display();
    for (int i = 0, n = gdk_display_get_n_monitors(shown); i < n; ++i) {
      if (GdkMonitor* monitor = gdk_display_get_monitor(shown, i)) {
        out.push_back(monitor_of(monitor));
      }
    }
    return out;
  }
  std::optional<Monitor> primary_monitor() override {
    // A display without a primary output (a bare X server) has its first one in that role.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display());
    if (!primary && gdk_display_get_n_monitors(display()) > 0) {
      primary = gdk_display_get_monitor(display(), 0);
    }
    return maybe_monitor(primary);
  }
  std::optional<Monitor> current_monitor() override {
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk) return primary_monitor();
    return maybe_monitor(gdk_display_get_monitor_at_window(display(), gdk));
  }
  std::optional<Monitor> monitor_at(PhysicalPosition point) override {
    int s = scale();
    // GDK answers the nearest monitor for any point; a point on none has no monitor.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display(), static_cast<int>(point.x / s),
                                                           static_cast<int>(point.y / s));
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    bool inside = point.x >= physical(area.x, s) && point.y >= physical(area.y, s) &&
                  point.x < physical(area.x + area.width, s) &&
                  point.y < physical(area.y + area.height, s);
    if (!inside) return std::nullopt;
    return monitor_of(monitor);
  }
  std::optional<PhysicalPosition> cursor_position() override {
    GdkSeat* seat = gdk_display_get_default_seat(display());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return PhysicalPosition{physical(x, scale()), physical(y, scale())};
  }
  std::optional<std::string> theme() override {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return std::nullopt;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    // Dark variants of a theme are named so ("Adwaita-dark", "Yaru-dark").
    std::string theme_name = name ? name : "";
    g_free(name);
    std::string lower;
    for (char c : theme_name) lower += static_cast<char>(g_ascii_tolower(c));
    bool dark = prefer_dark || lower.ends_with("-dark") || lower.ends_with(":dark");
    return std::string(dark ? "dark" : "light");
  }
  bool is(WindowFlag flag) override {
    switch (flag) {
      case WindowFlag::AlwaysOnTop:
        return (state & GDK_WINDOW_STATE_ABOVE) != 0;
      case WindowFlag::Closable:
        return gtk_window_get_deletable(gtk()) != 0;
      case WindowFlag::Decorated:
        return gtk_window_get_decorated(gtk()) != 0;
      case WindowFlag::Enabled:
        return gtk_widget_is_sensitive(window) != 0;
      case WindowFlag::Focused:
        return gtk_window_is_active(gtk()) != 0;
      case WindowFlag::Fullscreen:
        return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      case WindowFlag::Maximizable:
        return config.maximizable && gtk_window_get_resizable(gtk());
      case WindowFlag::Maximized:
        return gtk_window_is_maximized(gtk()) != 0;
      case WindowFlag::Minimizable:
        return config.minimizable;
      case WindowFlag::Minimized:
        return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
      case WindowFlag::Resizable:
        return gtk_window_get_resizable(gtk()) != 0;
      case WindowFlag::Visible:
        return gtk_widget_is_visible(window) != 0;
    }
    return false;
  }
  void minimize() override {
    if (config.minimizable) gtk_window_iconify(gtk());
  }
  void maximize() override { gtk_window_maximize(gtk()); }
  void unmaximize() override { gtk_window_unmaximize(gtk()); }
  void toggle_maximize() override {
    if (!config.resizable || !config.maximizable) return;
    if (gtk_window_is_maximized(gtk())) {
      gtk_window_unmaximize(gtk());
    } else {
      gtk_window_maximize(gtk());
    }
  }
  void set_fullscreen(bool on) override {
    if (on) {
      gtk_window_fullscreen(gtk());
    } else {
      gtk_window_unfullscreen(gtk());
    }
  }
  void close() override {
    if (config.closable) g_main_loop_quit(loop);
  }
  std::expected<void, std::string> start_dragging() override {
    if (!press) return std::unexpected(std::string("no pointer press to drag the window with"));
    gtk_window_begin_move_drag(gtk(), static_cast<int>(press->button), press->x_root, press->y_root,
                               press->time);
    press.reset();
    return {};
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
    log::warn(log_targets::kWindow,
              "Refused to serve {} to the page: not among the files it may load",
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
  log::warn(log_targets::kWindow, "Refused to navigate the window to {}", uri ? uri : "");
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
  static_cast<Window*>(data)->state = event->new_window_state;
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

// Where WebGL is drawn on the processor (Mesa's llvmpipe, on a machine without a GPU), the
// renderer keeps a thread per core, and with them about 15 MB more memory in the web process for
// the background's field (bench/startup); one thread draws it as well at the rate the page paces
// its frames. The web view's processes start while the window is built and inherit the
// variable, which leaves the launcher's environment again right after: the game and whatever
// else the launcher starts get the user's own. A value the user set is kept. A GPU's driver
// ignores it.
class SoftwareRendererThreads {
 public:
  SoftwareRendererThreads()
      : set_(std::getenv(kVariable) == nullptr && ::setenv(kVariable, "0", 0) == 0) {}
  ~SoftwareRendererThreads() {
    if (set_) ::unsetenv(kVariable);
  }
  SoftwareRendererThreads(const SoftwareRendererThreads&) = delete;
  SoftwareRendererThreads& operator=(const SoftwareRendererThreads&) = delete;

 private:
  static constexpr const char* kVariable = "LP_NUM_THREADS";
  bool set_;
};

// The default web context, serving the page and the files it may load from the launcher's own
// schemes.
WebKitWebContext* prepare_web_context(Window& self) {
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
  return context;
}

// The page bridge's script, put into the page before its own, and the handler its messages
// arrive through. The caller owns the answer.
WebKitUserContentManager* make_bridge_content(Window& self) {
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
  return content;
}

// The web view, set for the launcher's one small page; it takes over `content`.
void make_web_view(Window& self, WebKitWebContext* context, WebKitUserContentManager* content) {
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
}

// The toplevel window as the window settings describe it, holding the web view.
void make_toplevel(Window& self) {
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
}

// The window's events: closing ends the main loop; focus and size reach the page as events, and
// the state answers the window's commands.
void connect_window_events(Window& self) {
  g_signal_connect(self.window, "delete-event", G_CALLBACK(on_delete), &self);
  g_signal_connect(self.window, "focus-in-event", G_CALLBACK(on_focus_change), &self);
  g_signal_connect(self.window, "focus-out-event", G_CALLBACK(on_focus_change), &self);
  g_signal_connect(self.window, "configure-event", G_CALLBACK(on_configure), &self);
  g_signal_connect(self.window, "window-state-event", G_CALLBACK(on_window_state), &self);
}

void show_window(Window& self) {
  const auto& c = self.config;
  GtkWindow* w = self.gtk();
  if (c.maximized) gtk_window_maximize(w);
  if (c.fullscreen) gtk_window_fullscreen(w);
  if (c.visible) gtk_widget_show_all(self.window);
  if (c.visible && c.focus) gtk_window_present(w);
}

// Messages for the page are delivered from now on, and the page starts loading.
void load_page(Window& self) {
  {
    std::lock_guard lock(self.outbox->mutex);
    self.outbox->view = self.view;
  }
  std::string uri = std::string(kAppOrigin) + self.config.url;
  webkit_web_view_load_uri(self.view, uri.c_str());
}

void build_window(Window& self) {
  SoftwareRendererThreads renderer_threads;
  WebKitWebContext* context = prepare_web_context(self);
  make_web_view(self, context, make_bridge_content(self));
  make_toplevel(self);
  connect_window_events(self);
  show_window(self);
  load_page(self);
}

// GTK on the display the environment names.
std::expected<void, std::string> start_toolkit() {
  if (gtk_init_check(nullptr, nullptr)) return {};
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return std::unexpected(
      fmt::format("cannot open the display {}", display ? display : (wayland ? wayland : "")));
}

// The window, built and made the app's: the page bridge as its outlet, the core plugins
// "window" and "webview", the desktop services and the web view's name.
std::shared_ptr<Window> open_window(App& app, const WindowConfig& config, const PageConfig& page) {
  auto self = std::make_shared<Window>(app, config, page);
  auto outbox = self->outbox;
  self->bridge = std::make_shared<PageBridge>(
      app, [outbox](std::string m) { send_to_page(outbox, std::move(m)); });
  app.attach_outlet(self->bridge);
  app.register_core_plugin(make_window_plugin(self));
  app.register_core_plugin(make_webview_plugin(self));
  self->loop = g_main_loop_new(nullptr, FALSE);
  build_window(*self);
  set_desktop_window(self->window);
  set_desktop_loop_running(true);
  app.manage<MainWindow>(self);
  app.manage<Desktop>(std::make_shared<GtkDesktop>());
  app.manage(std::make_shared<shell::WebViewShell>(
      shell::WebViewShell{fmt::format("WebKitGTK {}.{}.{}", webkit_get_major_version(),
                                      webkit_get_minor_version(), webkit_get_micro_version())}));
  return self;
}

// Runs the main loop once the app is ready, until the window closes or SIGTERM, SIGINT or
// SIGHUP comes. Answers whether the app was ready.
std::expected<void, std::string> run_main_loop(
    Window& self, const std::function<std::expected<void, std::string>()>& on_ready) {
  guint term = g_unix_signal_add(SIGTERM, on_stop_signal, &self);
  guint intr = g_unix_signal_add(SIGINT, on_stop_signal, &self);
  guint hup = g_unix_signal_add(SIGHUP, on_stop_signal, &self);
  auto ready = on_ready ? on_ready() : std::expected<void, std::string>{};
  if (ready) g_main_loop_run(self.loop);
  g_source_remove(term);
  g_source_remove(intr);
  g_source_remove(hup);
  return ready;
}

// Out of the app's states before the loop counts as ended: from then on, jobs posted to the
// main thread run on the poster's thread and must not find the window. Messages for the page
// are dropped from here on.
void leave_app(App& app, Window& self) {
  app.take_state<MainWindow>();
  app.take_state<Desktop>();
  app.take_state<shell::WebViewShell>();
  set_desktop_loop_running(false);
  set_desktop_window(nullptr);
  {
    std::lock_guard lock(self.outbox->mutex);
    self.outbox->view = nullptr;
  }
  app.detach_outlet(self.bridge);
}

std::expected<void, std::string> run_window(
    App& app, const WindowConfig& config, const PageConfig& page,
    const std::function<std::expected<void, std::string>()>& on_ready) {
  g_set_prgname("brask-launcher");
  // Read beside the toolkit's start; the main loop takes them in once they are read.
  PageFonts fonts(page.assets, page.font_folder);
  if (auto started = start_toolkit(); !started) return started;
  set_default_window_icon();
  auto self = open_window(app, config, page);
  auto ready = run_main_loop(*self, on_ready);
  leave_app(app, *self);
  if (ready) app.run_event(RunEvent::ExitRequested);
  gtk_widget_destroy(self->window);
  self->window = nullptr;
  self->view = nullptr;
  // The fonts' hand-over, when it comes this late, is taken in below with the rest.
  fonts.wait();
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
