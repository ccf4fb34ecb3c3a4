#pragma once

// The game's command line after the Java executable: the launcher's own JVM options, the
// version's JVM arguments, the main class, the version's game arguments and the launcher's own
// game options, in that order.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/records.hpp"
#include "config/launch_config.hpp"
#include "launch/launch_error.hpp"
#include "launch/memory.hpp"
#include "launch/natives.hpp"
#include "platform/platform_info.hpp"
#include "version/resolve.hpp"

namespace brask::launch {

// The icon the JVM's dock options name, written below the assets folder on every launch.
inline constexpr std::string_view kDockIconFile = "minecraft.icns";
inline constexpr std::string_view kDefaultMainClass = "net.minecraft.client.main.Main";

// Everything of a launch the list is built from besides the version and the account.
struct ArgumentContext {
  version::GameDirs dirs;
  std::filesystem::path instance_dir;  // the game directory
  std::string minecraft;               // the instance's game version, whose jar the game runs
  config::LaunchConfig settings;       // the launch's own (`effective_launch_config`)
  MemorySizes memory;
  // The authentication agent's options, for an account of an authentication server.
  std::vector<std::string> agent_options;
  platform::OsFamily os_family = platform::kBuildOsFamily;
  unsigned physical_cores = 1;  // the parallel collector's threads
  NativesLimits natives;
};

// The JVM options of a garbage collector.
std::vector<std::string> gc_options(config::GcType gc, unsigned physical_cores);

// Builds the list: writes the dock icon (`Io` when it cannot), unpacks the natives while the
// class path is built (their errors), writes versions/<id>/log4j2.xml when nothing is there
// (`Io`), and fails with `InvalidVersionJson` ("assets") before any game argument for a version
// without an `assets` id. A JVM argument template wrapped in a pair of double quotes (the
// defaults of old versions are) loses that pair. The extra JVM and game arguments are split into
// words as a shell would (a blank text gives none) and are never substituted. The list is logged
// once under "launch::arguments" with the access token masked.
std::expected<std::vector<std::string>, LaunchError> build_launch_arguments(
    const version::ResolvedVersion& version, const account::Account& account,
    const ArgumentContext& context);

// The account's access token, which no log line may show; empty for an offline account, whose
// token is a fixed text and no secret.
std::string secret_token(const account::Account& account);

// The list as one log text: arguments separated by spaces, every occurrence of `secret` (when
// not empty) shown as "******", and the agent's prefetched server metadata by its length only.
std::string arguments_for_log(std::span<const std::string> arguments, std::string_view secret);

}  // namespace brask::launch
