#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "shell/app.hpp"
#include "shell/embedded.hpp"

namespace brask::shell {

// The launcher's one window, as the application context describes it.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Brask Launcher";
  int width = 840;
  int height = 532;
  int min_width = 840;
  int min_height = 532;
  bool center = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool decorations = false;  // the page draws its own title bar
  bool transparent = true;
  bool shadow = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
};

// What the window shows: the page's files, the policy sent with every page response, whether
// the web view's developer tools may open, and the folder the page's fonts are written to for
// the toolkit's own text (none: the toolkit has only the system's fonts).
struct PageConfig {
  std::span<const EmbeddedFile> assets;
  std::string content_security_policy;
  bool developer_tools = false;
  std::filesystem::path font_folder;
};

// The page's origin: the embedded files are served at "brask://localhost/<path>". Navigation
// anywhere else is refused.
inline constexpr std::string_view kAppOrigin = "brask://localhost/";

// The running window as the launcher's hooks reach it (managed while the window exists).
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual const std::string& label() const = 0;
  // Brings the window to the front with the input focus; false when the desktop refuses.
  virtual bool focus() = 0;
};

using OnReady = std::function<std::expected<void, std::string>()>;

// The window transport: a GTK window with a WebKitGTK web view showing the embedded page, the
// page bridge (script-message handler in, evaluated scripts out, in order on the GTK main
// loop), the asset protocol limited to the managed `AssetScope`, the managed `Desktop` and
// `MainWindow`, and the core plugin "window". `on_ready` runs once the window exists (the set-up
// step). Runs until the window is closed or the process gets SIGTERM, SIGINT or SIGHUP, then
// gives the exit request and the exit to the app. The error (no display, a module that cannot
// be loaded, a failed `on_ready`) is the text start-up stops with.
//
// The window lives in a module of its own, stored in the program and loaded on this call, so
// that runs without a window never load the desktop libraries.
std::expected<void, std::string> run_window(App& app, const WindowConfig& window,
                                            const PageConfig& page, const OnReady& on_ready);

// The window module's entry: `brask_window_module()` answers this table.
inline constexpr int kWindowModuleAbi = 2;
struct WindowModule {
  int abi;
  std::expected<void, std::string> (*run)(App& app, const WindowConfig& window,
                                          const PageConfig& page, const OnReady& on_ready);
};

}  // namespace brask::shell
