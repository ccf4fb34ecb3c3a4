#pragma once

// The authentication agent that accounts of Yggdrasil authentication servers need: its current
// release is kept in the data root, verified against the digest its release metadata publishes,
// and the game's JVM gets it with the account's server and that server's metadata.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "launch/launch_error.hpp"
#include "launch/launch_stage.hpp"

namespace brask::launch {

// The release metadata below the "authlib_injector" service.
inline constexpr std::string_view kAgentReleasePath = "/artifact/latest.json";

// The server metadata handed to the agent travels in one JVM argument; a larger reply is left
// out.
inline constexpr std::size_t kPrefetchCap = 64 << 10;

// The current release as its metadata names it.
struct AgentRelease {
  std::string download_url;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// Fetches the release metadata: `Network` when it cannot be fetched or is not JSON, `Other`
// when it names no download address or no SHA-256 digest of 64 lower-case hexadecimal digits.
std::expected<AgentRelease, LaunchError> fetch_agent_release(std::stop_token stop = {});

// Makes `agent_file` the current release: sets the stage to `InstallAuthlibInjector` with fresh
// counters, reads the metadata, keeps a file whose SHA-256 is the published one and otherwise
// downloads it (the download is checked against that digest before it replaces the file). Two
// launches of this process take turns, so the file is never fetched twice at once. Fails with
// the metadata's errors, `Io` for a present file that cannot be read, and the download's error
// (`Io`, `Network`, `Aborted` for a stop, `Other` for the rest, a digest mismatch among them).
std::expected<void, LaunchError> ensure_authlib_injector(const std::filesystem::path& agent_file,
                                                         SharedLaunchStage& stage,
                                                         std::stop_token stop = {});

// The JVM options for an account of the server at `api_root`: the agent with the server, the
// side, and the server's metadata (the API root's reply, whatever its status, in standard
// base64) when it could be fetched and is at most `kPrefetchCap` bytes (a larger one is left out
// with a Warn line; a failure is left out silently).
std::vector<std::string> authlib_injector_options(std::string_view api_root,
                                                  const std::filesystem::path& agent_file,
                                                  std::stop_token stop = {});

}  // namespace brask::launch
