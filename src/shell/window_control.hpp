#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace brask::shell {

// Sizes and places in the desktop's own pixels: logical ones times the scale factor.
struct PhysicalSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  // What panels and docks leave free.
  PhysicalSize work_size;
  PhysicalPosition work_position;
  double scale_factor = 1;
};

enum class WindowFlag {
  AlwaysOnTop,
  Closable,
  Decorated,
  Enabled,
  Focused,
  Fullscreen,
  Maximizable,
  Maximized,
  Minimizable,
  Minimized,
  Resizable,
  Visible,
};

// The launcher's one window (and the one web view filling it) as the page's window commands
// reach it. The window transport drives the real one on its own thread; the loopback transport
// answers for a window it only describes.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual const std::string& label() const = 0;
  // False once the window has been destroyed: its commands answer "window not found".
  virtual bool open() const { return true; }
  virtual std::string title() = 0;
  virtual double scale_factor() = 0;
  virtual PhysicalSize inner_size() = 0;
  virtual PhysicalSize outer_size() = 0;
  virtual PhysicalPosition inner_position() = 0;
  virtual PhysicalPosition outer_position() = 0;
  // The web view's size and its place inside the window.
  virtual PhysicalSize webview_size() = 0;
  virtual PhysicalPosition webview_position() = 0;
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual std::optional<Monitor> current_monitor() = 0;
  virtual std::optional<Monitor> monitor_at(PhysicalPosition point) = 0;
  // Where the pointer is on the screen; none without a pointer.
  virtual std::optional<PhysicalPosition> cursor_position() = 0;
  // "light" or "dark" as the desktop's theme is; none when it cannot tell.
  virtual std::optional<std::string> theme() = 0;
  virtual bool is(WindowFlag flag) = 0;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual void close() = 0;
  // Moves the window with the pointer from the page's last press; the error says why not.
  virtual std::expected<void, std::string> start_dragging() = 0;
};

// The core plugin "window": the getters and setters of the window that the page may call, each
// with an optional "label" that must name this window ("window not found" otherwise, as once the
// window is gone). Positions and sizes answer {x, y} and {width, height}; monitors {name, size,
// position, workArea: {position, size}, scaleFactor}.
Plugin make_window_plugin(std::weak_ptr<WindowControl> window);

// The core plugin "webview": the one web view's list, size and position. It creates no web view
// and opens no developer tools: either would show a page beside the embedded one's gate.
Plugin make_webview_plugin(std::weak_ptr<WindowControl> window);

Json to_json(const PhysicalSize& size);
Json to_json(const PhysicalPosition& position);
Json to_json(const Monitor& monitor);

}  // namespace brask::shell
