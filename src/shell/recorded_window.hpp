#pragma once

#include <memory>

#include "shell/serve.hpp"
#include "shell/window.hpp"
#include "shell/window_control.hpp"

namespace brask::shell {

// The window of the loopback transport: there is no desktop, so it answers as the configured
// window would right after it opened (focused, neither maximized nor full screen, on no monitor
// the launcher can see) and its operations change nothing.
std::shared_ptr<WindowControl> described_window(WindowConfig config);

// `plugin` with every call that its command accepted added to `log` as {command, args}, in order.
Plugin recorded(Plugin plugin, std::shared_ptr<CallLog> log);

}  // namespace brask::shell
