#include "multiplayer/plugin.hpp"

#include "log/log.hpp"

namespace brask::multiplayer {

void shutdown_multiplayer_plugin(PluginState& state) {
  log::info("multiplayer", "Shutting down multiplayer plugin");
  state.stop = true;
  {
    std::lock_guard lock(state.pump_mutex);
    if (state.pump.joinable()) {
      log::info("multiplayer", "Joining poll thread");
      state.pump.join();
    }
  }
  {
    std::lock_guard lock(state.session_mutex);
    if (state.session) {
      log::info("multiplayer", "Destroy quorrel session");
      state.session.reset();
    }
  }
  log::info("multiplayer", "Plugin stopped");
}

void multiplayer_plugin_exit(shell::App& app, shell::RunEvent event) {
  if (event != shell::RunEvent::ExitRequested && event != shell::RunEvent::Exit) return;
  if (auto* state = app.try_state<PluginState>()) shutdown_multiplayer_plugin(*state);
}

shell::Plugin make_multiplayer_plugin() {
  shell::Plugin plugin;
  plugin.name = "multiplayer";
  plugin.setup = [](shell::App& app) { app.manage(std::make_shared<PluginState>()); };
  plugin.on_event = multiplayer_plugin_exit;
  return plugin;
}

}  // namespace brask::multiplayer
