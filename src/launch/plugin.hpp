#pragma once

#include <chrono>
#include <functional>

#include "launch/launch_task.hpp"
#include "launch/output_monitor.hpp"
#include "shell/app.hpp"
#include "shell/jobs.hpp"

namespace brask::launch {

// The component's managed state: the one launch that may run, the monitors of the games it
// started (which outlive their launches and stop with this state), and the launch's wait for
// the game's start, which tests shorten.
struct PluginState {
  shell::JobSlot launch_task;
  std::chrono::milliseconds start_wait = std::chrono::seconds(20);
  GameMonitors monitors;
};

// The "launch" plugin: its command dispatcher and set-up hook.
shell::Plugin make_launch_plugin();

}  // namespace brask::launch
