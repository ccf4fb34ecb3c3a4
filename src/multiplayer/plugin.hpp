#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/app.hpp"

namespace brask::multiplayer {

// The plugin's managed state: the peer-to-peer session and the event pump that serves it.
struct PluginState {
  std::atomic<bool> stop{false};
  std::mutex pump_mutex;
  std::thread pump;
  std::mutex session_mutex;
  std::shared_ptr<void> session;
};

// Stops the event pump and destroys the session. Safe to run twice: the second run finds both
// slots empty.
void shutdown_multiplayer_plugin(PluginState& state);

// The exit hook: on the exit request and on the exit, shuts the plugin down.
void multiplayer_plugin_exit(shell::App& app, shell::RunEvent event);

shell::Plugin make_multiplayer_plugin();

}  // namespace brask::multiplayer
