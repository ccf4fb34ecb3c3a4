#pragma once

// The binding of the room library: one session (the loaded module and the library's handle)
// shared by the commands and the event pump, the texts passed both ways, the result codes and
// the session state.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "multiplayer/error.hpp"
#include "multiplayer/quorrel_interface.hpp"
#include "runtime_library/library.hpp"
#include "runtime_library/loaded_module.hpp"
#include "shared/json.hpp"

namespace brask::multiplayer {

// The session state as the interface sees it.
struct SessionState {
  std::uint64_t version = 0;
  std::string state;
  std::string room_code;
  Json detail;
};

// {"version", "state", "room_code", "detail"}.
Json session_state_to_json(const SessionState& state);

// "waiting", "host-scanning", ... "exception"; "unknown" above 7.
std::string_view state_name(std::uint32_t index);

// The description of a result code: "invalid handle" (-1) to "shutting down" (-9), otherwise
// "unknown error".
std::string_view quorrel_code_description(std::int32_t code);

// 0 is success; every other code is `BraskQuorrel` with its description.
std::expected<void, MultiplayerError> quorrel_result_to_error(std::int32_t code);

// A text for the configuration record: absent, or holding a NUL, it is empty.
std::string c_text_or_empty(const std::optional<std::string>& text);
// A text for a room code or player name: absent stays absent (a null pointer); one holding a
// NUL fails as `BraskQuorrel` -2 "invalid UTF-8 string".
std::expected<std::optional<std::string>, MultiplayerError> optional_c_text(
    const std::optional<std::string>& text);
// A text the library returned: null or empty is "", invalid UTF-8 is replaced by U+FFFD.
std::string text_from_library(const char* text, std::uint32_t length);

// The live session: the module and the library's handle, shared by reference. Every call into
// the library runs through `with_handle`, under a shared lock; `destroy` takes the lock
// exclusively, so no call ever runs inside a destroyed handle, and calls made afterwards answer
// `BraskQuorrel` -9 "shutting down" without reaching the library. The module is unloaded with
// the last reference (a handle never destroyed is destroyed then, so nothing of the library
// outlives its code).
class QuorrelSession {
 public:
  QuorrelSession(std::shared_ptr<runtime_library::LoadedModule> module, void* handle);

  // Looks the entry point up now; `LibLoader` with the loader's text when there is none.
  template <class Fn>
  std::expected<Fn, MultiplayerError> entry(const char* name) const {
    auto found = core_->module->entry<Fn>(name);
    if (!found)
      return std::unexpected(
          MultiplayerError::of(MultiplayerError::Kind::LibLoader, std::move(found.error())));
    return *found;
  }

  // Runs `body(handle)` while the handle lives; `body` answers an std::expected whose error is
  // a MultiplayerError.
  template <class Body>
  std::invoke_result_t<Body, void*> with_handle(Body&& body) const {
    std::shared_lock lock(core_->mutex);
    if (!core_->handle)
      return std::unexpected(
          MultiplayerError::brask_quorrel(quorrel::kShuttingDown, "shutting down"));
    return body(core_->handle);
  }

  // Calls `brask_quorrel_destroy` once (nothing when the entry point cannot be found) and
  // waits for the calls under way first.
  void destroy() const;

  const runtime_library::LoadedModule& module() const { return *core_->module; }
  bool same_as(const QuorrelSession& other) const { return core_ == other.core_; }

 private:
  struct Core {
    std::shared_ptr<runtime_library::LoadedModule> module;
    void* handle;
    mutable std::shared_mutex mutex;
    ~Core();
    void destroy();
  };
  std::shared_ptr<Core> core_;
};

// Verifies the library file, loads it from the verified copy, creates a handle and configures
// it with no public node, `data_dir` and no motd. On failure nothing is left behind.
std::expected<QuorrelSession, MultiplayerError> create_quorrel_session(
    const runtime_library::RuntimeLibrary& library, const std::filesystem::path& runtime_dir);

// Configures the session: each node holding a NUL is left out; `data_dir` and `motd` go through
// `c_text_or_empty`.
std::expected<void, MultiplayerError> configure_quorrel(const QuorrelSession& session,
                                                        const std::vector<std::string>& nodes,
                                                        const std::optional<std::string>& data_dir,
                                                        const std::optional<std::string>& motd);

// The state the library reports; the detail is its JSON, null when it is none.
std::expected<SessionState, MultiplayerError> read_session_state(const QuorrelSession& session);

// The library's data folder: the library's own folder under `runtime`, as text (invalid
// characters replaced).
std::string quorrel_data_dir(const runtime_library::RuntimeLibrary& library,
                             const std::filesystem::path& runtime_dir);

// The error of a library file that cannot be used.
MultiplayerError library_file_error(const runtime_library::LibraryFileError& error);

}  // namespace brask::multiplayer
