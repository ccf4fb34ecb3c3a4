#include "launch/game_process.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "shared/child_process.hpp"

namespace brask::launch {

std::expected<GameProcess, LaunchError> start_startup_script(const std::filesystem::path& script) {
  auto started = shared::spawn_child(
      {"bash", script.string()}, {.search_path = true, .new_session = true, .pipe_output = true});
  if (!started) return std::unexpected(LaunchError::io(started.error()));
  return GameProcess{started->pid, started->output};
}

void run_after_launch_command(const std::string& command) {
  auto started =
      shared::spawn_child({"sh", "-c", command}, {.search_path = true, .new_session = true});
  if (!started) return;
  try {
    std::thread([pid = started->pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the command still runs; it stays a zombie until the launcher ends.
  }
}

}  // namespace brask::launch
