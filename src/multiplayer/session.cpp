// The session's lifecycle in the plugin's state: made on first need, shared by the commands and
// the event pump, destroyed at shutdown only.

#include "folder/data_location.hpp"
#include "log/log.hpp"
#include "multiplayer/log_targets.hpp"
#include "multiplayer/plugin.hpp"

namespace brask::multiplayer {
namespace {

void start_pump(shell::App& app, PluginState& state, const QuorrelSession& session) {
  std::lock_guard lock(state.pump_mutex);
  if (state.pump.joinable()) return;
  state.pump = std::thread(
      [pump = EventPump(app, session, state.last_version, state.stop)]() mutable { pump.run(); });
}

// The shutdown's steps; `say` writes its log lines.
void stop_pump_and_session(PluginState& state, bool say) {
  state.stop->set();
  {
    std::lock_guard lock(state.pump_mutex);
    if (state.pump.joinable()) {
      if (say) log::info(log_targets::kMultiplayer, "Joining poll thread");
      state.pump.join();
      state.pump = std::thread();
    }
  }
  std::lock_guard lock(state.session_mutex);
  if (auto session = std::exchange(state.session, std::nullopt)) {
    if (say) log::info(log_targets::kMultiplayer, "Destroy quorrel session");
    session->destroy();
  }
}

}  // namespace

PluginState::~PluginState() { stop_pump_and_session(*this, false); }

std::expected<QuorrelSession, MultiplayerError> ensure_quorrel_session(shell::App& app) {
  auto& state = app.state<PluginState>();
  {
    std::lock_guard lock(state.session_mutex);
    if (state.session) return *state.session;
  }
  // Made without the lock: reading and loading the library takes a while.
  auto created = create_quorrel_session(state.library, app.state<folder::DataLocation>().runtime);
  if (!created) return std::unexpected(created.error());
  QuorrelSession session = *created;
  {
    std::lock_guard lock(state.session_mutex);
    if (state.session) {
      created->destroy();
      return *state.session;
    }
    state.session = session;
  }
  start_pump(app, state, session);
  return session;
}

void shutdown_multiplayer_plugin(PluginState& state) {
  log::info(log_targets::kMultiplayer, "Shutting down multiplayer plugin");
  stop_pump_and_session(state, true);
  log::info(log_targets::kMultiplayer, "Plugin stopped");
}

void multiplayer_plugin_exit(shell::App& app, shell::RunEvent event) {
  if (event != shell::RunEvent::ExitRequested && event != shell::RunEvent::Exit) return;
  if (auto* state = app.try_state<PluginState>()) shutdown_multiplayer_plugin(*state);
}

}  // namespace brask::multiplayer
