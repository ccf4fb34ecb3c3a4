#include "launch/game_process.hpp"

#include "shared/child_process.hpp"

namespace brask::launch {

std::expected<GameProcess, LaunchError> start_startup_script(const std::filesystem::path& script) {
  auto started = shared::spawn_child(
      {"bash", script.string()}, {.search_path = true, .new_session = true, .pipe_output = true});
  if (!started) return std::unexpected(LaunchError::io(started.error()));
  return GameProcess{started->pid, started->output};
}

void run_after_launch_command(const std::string& command) {
  // A command that cannot be started is no reason to hold the launch up.
  (void)shared::spawn_detached({"sh", "-c", command}, {.search_path = true, .new_session = true});
}

}  // namespace brask::launch
