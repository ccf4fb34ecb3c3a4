#include "shell/recorded_window.hpp"

#include <utility>

namespace brask::shell {
namespace {

class DescribedWindow : public WindowControl {
 public:
  explicit DescribedWindow(WindowConfig config) : config_(std::move(config)) {}

  const std::string& label() const override { return config_.label; }
  std::string title() override { return config_.title; }
  // A scale of 1 makes the physical sizes equal the configured width and height, for the inner
  // size, the outer size and the webview.
  double scale_factor() override { return 1; }
  PhysicalSize inner_size() override { return {config_.width, config_.height}; }
  PhysicalSize outer_size() override { return inner_size(); }
  PhysicalPosition inner_position() override { return {}; }
  PhysicalPosition outer_position() override { return {}; }
  PhysicalSize webview_size() override { return inner_size(); }
  PhysicalPosition webview_position() override { return {}; }
  std::vector<Monitor> monitors() override { return {}; }
  std::optional<Monitor> primary_monitor() override { return std::nullopt; }
  std::optional<Monitor> current_monitor() override { return std::nullopt; }
  std::optional<Monitor> monitor_at(PhysicalPosition) override { return std::nullopt; }
  std::optional<PhysicalPosition> cursor_position() override { return std::nullopt; }
  std::optional<std::string> theme() override { return std::nullopt; }
  bool is(WindowFlag flag) override {
    switch (flag) {
      case WindowFlag::AlwaysOnTop:
        return false;
      case WindowFlag::Closable:
        return config_.closable;
      case WindowFlag::Decorated:
        return config_.decorations;
      case WindowFlag::Enabled:
        return true;
      case WindowFlag::Focused:
        return config_.focus;
      case WindowFlag::Fullscreen:
        return config_.fullscreen;
      case WindowFlag::Maximizable:
        // Maximizable needs the window to be resizable too, so a config that is not resizable
        // reports false whatever maximizable holds.
        return config_.resizable && config_.maximizable;
      case WindowFlag::Maximized:
        return config_.maximized;
      case WindowFlag::Minimizable:
        return config_.minimizable;
      case WindowFlag::Minimized:
        return false;
      case WindowFlag::Resizable:
        return config_.resizable;
      case WindowFlag::Visible:
        return config_.visible;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
  }
  void minimize() override {}
  void maximize() override {}
  void unmaximize() override {}
  void toggle_maximize() override {}
  void set_fullscreen(bool) override {}
  void close() override {}
  // An empty expected is success, so a drag request always answers ok.
  std::expected<void, std::string> start_dragging() override { return {}; }

 private:
  WindowConfig config_;
};

}  // namespace

std::shared_ptr<WindowControl> described_window(WindowConfig config) {
  return std::make_shared<DescribedWindow>(std::move(config));
}

Plugin recorded(Plugin plugin, std::shared_ptr<CallLog> log) {
  for (auto& command : plugin.commands) {
    command.run = [log, name = command.name, run = std::move(command.run)](Context& ctx,
                                                                           const Args& args) {
      // The answer is taken first and the entry logged after, whether the answer is a value or an
      // error; an exception thrown by run skips the entry.
      Answer answer = run(ctx, args);
      log->add(Json{{"command", name}, {"args", args.raw()}});
      return answer;
    };
  }
  return plugin;
}

}  // namespace brask::shell
