/*
 * Builds the "window" and "webview" plugins, whose commands read and change the one window through
 * a WindowControl held by a weak pointer. Every command goes through on_window, which resolves the
 * pointer at each call. It answers "window not found" when the window is gone, is not open, or the
 * call names a different label. getter and action wrap it for plain reads and for void actions
 * that answer null. The to_json overloads give sizes, positions and monitors to the page as JSON
 * objects, with a nested workArea and a scaleFactor for monitors.
 */
#include "shell/window_control.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

namespace brask::shell {
namespace {

using Act = std::function<Answer(WindowControl&, const Args&)>;

// A command acting on the window when the call names it (or no window at all). Arguments are
// read inside `act` before it touches the window.
Command on_window(std::weak_ptr<WindowControl> weak, std::string name, Act act) {
  // The weak pointer is copied into the command, so the plugin does not keep the window alive.
  return Command{std::move(name), Command::Mode::sync,
                 [weak = std::move(weak), act = std::move(act)](Context&, const Args& args) {
                   // Without a label the call always means the one window; with a label, any name
                   // other than the window's own is refused, for example "settings" while the
                   // window is "main".
                   auto label = args.optional<std::string>("label");
                   auto window = weak.lock();
                   if (!window || !window->open() || (label && *label != window->label())) {
                     return Answer(std::unexpected(Json("window not found")));
                   }
                   return act(*window, args);
                 }};
}

Command getter(std::weak_ptr<WindowControl> weak, std::string name,
               std::function<Json(WindowControl&)> get) {
  return on_window(
      std::move(weak), std::move(name),
      [get = std::move(get)](WindowControl& w, const Args&) -> Answer { return get(w); });
}

// Each entry becomes a getter command, appended below, that answers whether the window has that
// flag as a boolean.
constexpr std::pair<const char*, WindowFlag> kFlags[] = {
    {"is_always_on_top", WindowFlag::AlwaysOnTop}, {"is_closable", WindowFlag::Closable},
    {"is_decorated", WindowFlag::Decorated},       {"is_enabled", WindowFlag::Enabled},
    {"is_focused", WindowFlag::Focused},           {"is_fullscreen", WindowFlag::Fullscreen},
    {"is_maximizable", WindowFlag::Maximizable},   {"is_maximized", WindowFlag::Maximized},
    {"is_minimizable", WindowFlag::Minimizable},   {"is_minimized", WindowFlag::Minimized},
    {"is_resizable", WindowFlag::Resizable},       {"is_visible", WindowFlag::Visible},
};

Command action(std::weak_ptr<WindowControl> weak, std::string name,
               std::function<void(WindowControl&)> act) {
  return on_window(std::move(weak), std::move(name),
                   [act = std::move(act)](WindowControl& w, const Args&) -> Answer {
                     act(w);
                     return Json();
                   });
}

// A coordinate the page sent, held to what a display can have before it becomes an integer: a
// double past the integer's range has no integer value (converting it is undefined), and the
// window's toolkit counts in `int`.
std::int64_t page_coordinate(double value) {
  // Values are clamped to plus or minus the int32 maximum and then truncated toward zero. For
  // example, 1e12 becomes 2147483647, -1e12 becomes -2147483647, and 10.7 becomes 10.
  constexpr auto kLimit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  // NaN is handled first because clamp would pass NaN through, and converting it to an integer is
  // undefined.
  if (std::isnan(value)) return 0;
  return static_cast<std::int64_t>(std::clamp(value, -kLimit, kLimit));
}

Json optional_monitor(const std::optional<Monitor>& monitor) {
  // A missing monitor answers null.
  return monitor ? to_json(*monitor) : Json();
}

}  // namespace

Json to_json(const PhysicalSize& size) {
  Json out = Json::object();
  out["width"] = size.width;
  out["height"] = size.height;
  return out;
}

Json to_json(const PhysicalPosition& position) {
  Json out = Json::object();
  out["x"] = position.x;
  out["y"] = position.y;
  return out;
}

Json to_json(const Monitor& monitor) {
  Json out = Json::object();
  // A monitor without a name gets a null name.
  out["name"] = monitor.name ? Json(*monitor.name) : Json();
  out["size"] = to_json(monitor.size);
  out["position"] = to_json(monitor.position);
  Json work = Json::object();
  work["position"] = to_json(monitor.work_position);
  work["size"] = to_json(monitor.work_size);
  out["workArea"] = std::move(work);
  out["scaleFactor"] = monitor.scale_factor;
  return out;
}

Plugin make_window_plugin(std::weak_ptr<WindowControl> window) {
  // Each helper takes its own copy of the weak pointer from this reference.
  const auto& w = window;
  // Fullscreen is the only full screen there is on this desktop; the simple one is the same.
  auto fullscreen = [](WindowControl& control, const Args& args) -> Answer {
    control.set_fullscreen(args.required<bool>("value"));
    return Json();
  };
  Plugin plugin;
  plugin.name = "window";
  plugin.commands = {
      getter(w, "get_all_windows", [](WindowControl& c) { return Json::array({Json(c.label())}); }),
      getter(w, "title", [](WindowControl& c) { return Json(c.title()); }),
      getter(w, "scale_factor", [](WindowControl& c) { return Json(c.scale_factor()); }),
      getter(w, "inner_size", [](WindowControl& c) { return to_json(c.inner_size()); }),
      getter(w, "outer_size", [](WindowControl& c) { return to_json(c.outer_size()); }),
      getter(w, "inner_position", [](WindowControl& c) { return to_json(c.inner_position()); }),
      getter(w, "outer_position", [](WindowControl& c) { return to_json(c.outer_position()); }),
      getter(w, "available_monitors",
             [](WindowControl& c) {
               Json list = Json::array();
               for (const auto& monitor : c.monitors()) list.push_back(to_json(monitor));
               return list;
             }),
      getter(w, "primary_monitor",
             [](WindowControl& c) { return optional_monitor(c.primary_monitor()); }),
      getter(w, "current_monitor",
             [](WindowControl& c) { return optional_monitor(c.current_monitor()); }),
      on_window(w, "monitor_from_point",
                [](WindowControl& c, const Args& args) -> Answer {
                  auto x = args.required<double>("x");
                  auto y = args.required<double>("y");
                  // The point arrives as doubles and goes through page_coordinate before the
                  // monitor lookup.
                  return optional_monitor(c.monitor_at({page_coordinate(x), page_coordinate(y)}));
                }),
      on_window(w, "cursor_position",
                [](WindowControl& c, const Args&) -> Answer {
                  auto at = c.cursor_position();
                  // With no pointer, the call fails with this text instead of answering null.
                  if (!at) return std::unexpected(Json("no pointer on this display"));
                  return to_json(*at);
                }),
      getter(w, "theme",
             [](WindowControl& c) {
               auto theme = c.theme();
               // A theme the control does not report answers null.
               return theme ? Json(*theme) : Json();
             }),
      action(w, "minimize", [](WindowControl& c) { c.minimize(); }),
      action(w, "maximize", [](WindowControl& c) { c.maximize(); }),
      action(w, "unmaximize", [](WindowControl& c) { c.unmaximize(); }),
      action(w, "internal_toggle_maximize", [](WindowControl& c) { c.toggle_maximize(); }),
      on_window(w, "set_fullscreen", fullscreen),
      on_window(w, "set_simple_fullscreen", fullscreen),
      action(w, "close", [](WindowControl& c) { c.close(); }),
      on_window(w, "start_dragging",
                [](WindowControl& c, const Args&) -> Answer {
                  auto started = c.start_dragging();
                  // The control's error text becomes the command's error, as a JSON string.
                  if (!started) return std::unexpected(Json(started.error()));
                  return Json();
                }),
  };
  // These twelve flag getters come after the commands listed above, in the order of kFlags.
  for (auto [name, which] : kFlags) {
    plugin.commands.push_back(
        getter(w, name, [which](WindowControl& c) { return Json(c.is(which)); }));
  }
  return plugin;
}

Plugin make_webview_plugin(std::weak_ptr<WindowControl> window) {
  const auto& w = window;
  Plugin plugin;
  plugin.name = "webview";
  plugin.commands = {
      getter(w, "get_all_webviews",
             [](WindowControl& c) {
               Json view = Json::object();
               view["windowLabel"] = c.label();
               // The one web view carries the window's label both as its own label and as the
               // label of its window.
               view["label"] = c.label();
               return Json::array({view});
             }),
      getter(w, "webview_size", [](WindowControl& c) { return to_json(c.webview_size()); }),
      getter(w, "webview_position", [](WindowControl& c) { return to_json(c.webview_position()); }),
  };
  return plugin;
}

}  // namespace brask::shell
