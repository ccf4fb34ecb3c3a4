#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "multiplayer/event_pump.hpp"
#include "multiplayer/library.hpp"
#include "multiplayer/quorrel.hpp"
#include "shell/app.hpp"
#include "shell/jobs.hpp"

namespace brask::multiplayer {

// The plugin's managed state. No lock of it is held around a call into the library.
struct PluginState {
  // Set once, at shutdown; the pump ends when it sees it.
  std::shared_ptr<PumpStop> stop = std::make_shared<PumpStop>();
  // The highest state version announced; only the pump reads and writes it.
  std::shared_ptr<LastVersion> last_version = std::make_shared<LastVersion>();
  // The library download: one at a time, cancelled through the slot.
  shell::JobSlot download;
  // The live session, once a command has needed one.
  std::mutex session_mutex;
  std::optional<QuorrelSession> session;
  // The event pump's thread.
  std::mutex pump_mutex;
  std::thread pump;
  // The library this program loads (tests point it at another build of the stand-in).
  runtime_library::RuntimeLibrary library = quorrel_library();

  PluginState() = default;
  PluginState(const PluginState&) = delete;
  PluginState& operator=(const PluginState&) = delete;
  // Stops the pump and destroys the session, as the shutdown does but without its log lines,
  // for an application that ends without its exit hooks.
  ~PluginState();
};

// The live session: created, configured and stored on first need, which also starts the event
// pump. Two callers racing to create it each make one; the second to store destroys its own and
// uses the first. A failure leaves nothing behind, so the next call tries again.
std::expected<QuorrelSession, MultiplayerError> ensure_quorrel_session(shell::App& app);

// Stops the event pump and destroys the session, with the shutdown's log lines. Safe to run
// twice: the second run finds both slots empty.
void shutdown_multiplayer_plugin(PluginState& state);

// The exit hook: on the exit request and on the exit, shuts the plugin down.
void multiplayer_plugin_exit(shell::App& app, shell::RunEvent event);

// The "multiplayer" plugin: the room commands, the library check and the library download.
shell::Plugin make_multiplayer_plugin();

}  // namespace brask::multiplayer
