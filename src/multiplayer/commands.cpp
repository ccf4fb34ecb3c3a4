/*
 * Implements the multiplayer commands on top of a runtime-loaded library. Most commands get the
 * session (made when there is none), look up the entry point they need by name, convert optional
 * texts to C strings, and call it with the session handle inside `with_handle`. A returned status
 * code becomes either an empty JSON value or the mapped `MultiplayerError`. Peer arrays and log
 * strings that the library allocates are copied into JSON before being passed to the library's own
 * free functions. `check_library_valid` only verifies the library file's hash, and `configure` and
 * `get_session_state` use the session directly.
 */
#include "multiplayer/commands.hpp"

#include "folder/data_location.hpp"
#include "log/log.hpp"
#include "multiplayer/log_targets.hpp"
#include "multiplayer/plugin.hpp"
#include "runtime_library/verified_file.hpp"
#include "shared/utf8.hpp"

namespace brask::multiplayer {
namespace {

// Runs `body(session, handle)` in the live session, made first when there is none.
template <class Body>
CommandResult in_session(shell::App& app, Body&& body) {
  // `ensure_quorrel_session` returns the live session or makes one, and its error ends the command
  // before the body runs.
  auto session = ensure_quorrel_session(app);
  if (!session) return std::unexpected(session.error());
  // The body runs inside `with_handle`, so the handle it receives is only used during that call.
  return session->with_handle([&](void* handle) { return body(*session, handle); });
}

// Nothing on success, the code's error otherwise.
CommandResult answer_code(std::int32_t code) {
  // `quorrel_result_to_error` decides success; on success the answer is a null JSON value.
  if (auto mapped = quorrel_result_to_error(code); !mapped) {
    return std::unexpected(mapped.error());
  }
  return Json();
}

const char* c_text(const std::optional<std::string>& text) {
  // An absent text reaches the library as a null pointer.
  return text ? text->c_str() : nullptr;
}

Json peer_to_json(const QuorrelPeer& peer) {
  Json out = Json::object();
  // Library texts are copied using their explicit lengths rather than relying on a terminator.
  out["hostname"] = text_from_library(peer.hostname.text, peer.hostname.length);
  out["ipv4"] = text_from_library(peer.ipv4.text, peer.ipv4.length);
  // Any nonzero `is_local` becomes true.
  out["is_local"] = peer.is_local != 0;
  out["nat"] = peer.nat;
  return out;
}

// Whether the text is exactly a JSON array of texts.
Json text_list_or_empty(const std::string& text) {
  // Parses without exceptions; invalid text yields a discarded value instead of throwing.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return Json::array();
  for (const auto& item : parsed) {
    // A single non-text item drops the whole list, so ["a", 1] reads as [].
    if (!item.is_string()) return Json::array();
  }
  return parsed;
}

// Logs who enters a room, looks the entry point up, converts the player name and then the room
// code, and calls it.
CommandResult enter_room(shell::App& app, bool join, const std::optional<std::string>& player_name,
                         const std::optional<std::string>& room_code) {
  // Both entry points share one function type, so a single lookup type serves creating and
  // joining.
  static_assert(std::is_same_v<QuorrelCreateRoomFn, QuorrelJoinRoomFn>);
  return in_session(app, [&](const QuorrelSession& session, void* handle) -> CommandResult {
    std::string_view verb = join ? "Joining" : "Creating";
    if (player_name) {
      log::info(log_targets::kQuorrel, "{} room with player name: {}", verb, *player_name);
    } else {
      log::info(log_targets::kQuorrel, "{} room without player name", verb);
    }
    auto enter =
        session.entry<QuorrelCreateRoomFn>(join ? quorrel::kJoinRoom : quorrel::kCreateRoom);
    if (!enter) return std::unexpected(enter.error());
    // The name is converted before the code, so if both fail the name's error is returned, and
    // nothing is called on either failure.
    auto name = optional_c_text(player_name);
    if (!name) return std::unexpected(name.error());
    auto code = optional_c_text(room_code);
    if (!code) return std::unexpected(code.error());
    // The two entry points take the texts in opposite orders.
    return answer_code(join ? (*enter)(handle, c_text(*code), c_text(*name))
                            : (*enter)(handle, c_text(*name), c_text(*code)));
  });
}

}  // namespace

CommandResult check_library_valid(shell::App& app) {
  // The expected file is resolved under the runtime data folder and checked against the `sha256`
  // held in `PluginState`.
  const auto& library = app.state<PluginState>().library;
  auto checked = runtime_library::check_library_file(
      library.file(app.state<folder::DataLocation>().runtime), library.sha256);
  if (!checked) return std::unexpected(library_file_error(checked.error()));
  return Json();
}

CommandResult create_room(shell::App& app, const std::optional<std::string>& player_name,
                          const std::optional<std::string>& room_code) {
  return enter_room(app, false, player_name, room_code);
}

CommandResult join_room(shell::App& app, const std::string& room_code,
                        const std::optional<std::string>& player_name) {
  // The required room code is passed on as a present optional; only the player name may be absent.
  return enter_room(app, true, player_name, room_code);
}

CommandResult leave_room(shell::App& app) {
  return in_session(app, [&](const QuorrelSession& session, void* handle) -> CommandResult {
    // Logged before the entry point lookup, so the line appears even when the lookup fails.
    log::info(log_targets::kQuorrel, "Reset to waiting");
    auto reset = session.entry<QuorrelResetToWaitingFn>(quorrel::kResetToWaiting);
    if (!reset) return std::unexpected(reset.error());
    return answer_code((*reset)(handle));
  });
}

CommandResult get_session_state(shell::App& app) {
  auto session = ensure_quorrel_session(app);
  if (!session) return std::unexpected(session.error());
  auto state = read_session_state(*session);
  if (!state) return std::unexpected(state.error());
  return session_state_to_json(*state);
}

CommandResult query_peers(shell::App& app) {
  return in_session(app, [&](const QuorrelSession& session, void* handle) -> CommandResult {
    auto query = session.entry<QuorrelQueryPeersFn>(quorrel::kQueryPeers);
    if (!query) return std::unexpected(query.error());
    // The free function is looked up before the query, so a missing one stops the command before
    // the library allocates any peers.
    auto free_peers = session.entry<QuorrelFreePeersFn>(quorrel::kFreePeers);
    if (!free_peers) return std::unexpected(free_peers.error());
    QuorrelPeer* peers = nullptr;
    std::uint32_t count = 0;
    if (auto code = answer_code((*query)(handle, &peers, &count)); !code) return code;
    Json out = Json::array();
    // A null peer pointer counts as no peers, whatever `count` says.
    for (std::uint32_t i = 0; peers && i < count; ++i) out.push_back(peer_to_json(peers[i]));
    (*free_peers)(peers, count);
    return out;
  });
}

CommandResult recent_logs(shell::App& app, std::uint32_t limit) {
  return in_session(app, [&](const QuorrelSession& session, void*) -> CommandResult {
    auto recent = session.entry<QuorrelRecentLogsFn>(quorrel::kRecentLogs);
    if (!recent) return std::unexpected(recent.error());
    auto free_string = session.entry<QuorrelFreeStringFn>(quorrel::kFreeString);
    if (!free_string) return std::unexpected(free_string.error());
    // Zero-initialised, so the string is empty until the library fills it.
    QuorrelString raw{};
    if (auto code = answer_code((*recent)(limit, &raw)); !code) return code;
    // The text must be copied before `free_string` releases the library's buffer.
    auto text = text_from_library(raw.text, raw.length);
    (*free_string)(&raw);
    return text_list_or_empty(text);
  });
}

CommandResult room_code_is_valid(shell::App& app, const std::string& room_code) {
  return in_session(app, [&](const QuorrelSession& session, void*) -> CommandResult {
    auto is_valid = session.entry<QuorrelRoomCodeIsValidFn>(quorrel::kRoomCodeIsValid);
    if (!is_valid) return std::unexpected(is_valid.error());
    // `c_str` would cut the code at an embedded NUL, so such a code is answered false without
    // calling the library.
    if (room_code.find('\0') != std::string::npos) return Json(false);
    return Json((*is_valid)(room_code.c_str()) != 0);
  });
}

CommandResult version(shell::App& app) {
  return in_session(app, [&](const QuorrelSession& session, void*) -> CommandResult {
    auto version_fn = session.entry<QuorrelVersionFn>(quorrel::kVersion);
    // A missing version entry point answers "" rather than an error.
    if (!version_fn) return Json("");
    const char* text = (*version_fn)();
    // The library's text may hold invalid UTF-8, so it is converted lossily; a null pointer gives
    // "".
    return Json(text ? shared::utf8_lossy(text) : std::string());
  });
}

CommandResult configure(shell::App& app, const std::vector<std::string>& public_nodes,
                        const std::optional<std::string>& data_dir,
                        const std::optional<std::string>& motd) {
  auto session = ensure_quorrel_session(app);
  if (!session) return std::unexpected(session.error());
  // Without `data_dir`, the folder is derived by `quorrel_data_dir` from the library and the
  // runtime data location.
  auto folder = data_dir ? *data_dir
                         : quorrel_data_dir(app.state<PluginState>().library,
                                            app.state<folder::DataLocation>().runtime);
  auto configured = configure_quorrel(*session, public_nodes, folder, motd);
  if (!configured) return std::unexpected(configured.error());
  return Json();
}

}  // namespace brask::multiplayer
