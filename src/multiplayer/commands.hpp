#pragma once

// The bodies of the multiplayer commands, callable without IPC. Each answers its JSON value or
// the `MultiplayerError`; every one that needs the library makes the session first.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "multiplayer/error.hpp"
#include "shared/json.hpp"
#include "shell/app.hpp"

namespace brask::multiplayer {

using CommandResult = std::expected<Json, MultiplayerError>;

CommandResult check_library_valid(shell::App& app);
CommandResult create_room(shell::App& app, const std::optional<std::string>& player_name,
                          const std::optional<std::string>& room_code);
CommandResult join_room(shell::App& app, const std::string& room_code,
                        const std::optional<std::string>& player_name);
CommandResult leave_room(shell::App& app);
CommandResult get_session_state(shell::App& app);
// [{"hostname", "ipv4", "is_local", "nat"}, ...] in the library's order.
CommandResult query_peers(shell::App& app);
// The library's recent log lines; an answer that is not a JSON array of texts reads as none.
CommandResult recent_logs(shell::App& app, std::uint32_t limit);
CommandResult room_code_is_valid(shell::App& app, const std::string& room_code);
// "" when the library has no version entry point or answers null.
CommandResult version(shell::App& app);
// When absent: no public node, the library's own folder, an empty motd.
CommandResult configure(shell::App& app, const std::vector<std::string>& public_nodes,
                        const std::optional<std::string>& data_dir,
                        const std::optional<std::string>& motd);

}  // namespace brask::multiplayer
