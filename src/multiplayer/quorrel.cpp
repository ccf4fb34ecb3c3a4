/*
 * Binds the room library's C interface. It turns result codes into MultiplayerError values,
 * converts texts in both directions and maps state indexes to names. create_quorrel_session runs
 * one chain: verify the library file against its digest, load the verified copy, create a handle
 * and configure it, destroying the handle again if configuring fails. Later calls into the
 * library, as in configure_quorrel and read_session_state, run inside the session's with_handle.
 * Core::destroy takes the same mutex exclusively and clears the handle, so the library's destroy
 * runs at most once.
 */
#include "multiplayer/quorrel.hpp"

#include <array>
#include <mutex>

#include "runtime_library/verified_file.hpp"
#include "shared/utf8.hpp"

namespace brask::multiplayer {
namespace {

using Kind = MultiplayerError::Kind;

// Indexed by the library's state index, 0 to 7; state_name answers "unknown" for anything past the
// end.
constexpr std::array<std::string_view, 8> kStateNames = {
    "waiting",          "host-scanning",  "host-starting", "host-ok",
    "guest-connecting", "guest-starting", "guest-ok",      "exception"};

// Entry i describes code -(i+1): entry 0 is code -1, entry 8 is code -9.
constexpr std::array<std::string_view, 9> kCodeDescriptions = {
    "invalid handle", "invalid argument", "bad state", "invalid room code", "already active",
    "internal error", "out of memory",    "no event",  "shutting down"};

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

Json session_state_to_json(const SessionState& state) {
  Json out = Json::object();
  out["version"] = state.version;
  out["state"] = state.state;
  out["room_code"] = state.room_code;
  out["detail"] = state.detail;
  return out;
}

std::string_view state_name(std::uint32_t index) {
  return index < kStateNames.size() ? kStateNames[index] : "unknown";
}

std::string_view quorrel_code_description(std::int32_t code) {
  // Only -1 to -9 fall in the table. For example, -4 gives index 3, "invalid room code", while 0,
  // any positive code and -10 answer "unknown error".
  if (code < 0 && code >= -static_cast<std::int32_t>(kCodeDescriptions.size())) {
    return kCodeDescriptions[static_cast<size_t>(-code - 1)];
  }
  return "unknown error";
}

std::expected<void, MultiplayerError> quorrel_result_to_error(std::int32_t code) {
  if (code == quorrel::kOk) return {};
  // The error carries both the numeric code and the description copied out of the static table.
  return std::unexpected(
      MultiplayerError::brask_quorrel(code, std::string(quorrel_code_description(code))));
}

std::string c_text_or_empty(const std::optional<std::string>& text) {
  // Unlike optional_c_text, a NUL here does not fail: the configuration field is sent as empty.
  if (!text || holds_nul(*text)) return {};
  return *text;
}

std::expected<std::optional<std::string>, MultiplayerError> optional_c_text(
    const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (holds_nul(*text)) {
    return std::unexpected(
        MultiplayerError::brask_quorrel(quorrel::kInvalidArgument, "invalid UTF-8 string"));
  }
  return text;
}

std::string text_from_library(const char* text, std::uint32_t length) {
  // The null pointer is checked before the view is built, so a null text with a non-zero length
  // still reads as "".
  if (!text || length == 0) return {};
  return shared::utf8_lossy(std::string_view(text, length));
}

QuorrelSession::QuorrelSession(std::shared_ptr<runtime_library::LoadedModule> module, void* handle)
    : core_(std::make_shared<Core>()) {
  core_->module = std::move(module);
  core_->handle = handle;
}

void QuorrelSession::Core::destroy() {
  std::unique_lock lock(mutex);
  // The handle is swapped out under the exclusive lock, which waits for every with_handle caller
  // holding the shared lock. A second destroy then finds null and returns.
  void* live = std::exchange(handle, nullptr);
  if (!live) return;
  auto destroy_fn = module->entry<QuorrelDestroyFn>(quorrel::kDestroy);
  // When the destroy entry point cannot be found, the handle is only dropped.
  if (destroy_fn) (*destroy_fn)(live);
}

// Core is shared by every copy of the session. When the last copy goes, a handle never destroyed
// is destroyed here, while the `module` member still holds the library's code.
QuorrelSession::Core::~Core() { destroy(); }

void QuorrelSession::destroy() const { core_->destroy(); }

std::string quorrel_data_dir(const runtime_library::RuntimeLibrary& library,
                             const std::filesystem::path& runtime_dir) {
  // The native path is converted to UTF-8 lossily, so an unconvertible folder name still yields a
  // text.
  return shared::utf8_lossy(library.folder_path(runtime_dir).native());
}

MultiplayerError library_file_error(const runtime_library::LibraryFileError& error) {
  // Only a checksum mismatch keeps its own kind; every other file error becomes Io with its
  // message.
  if (error.kind == runtime_library::LibraryFileError::Kind::ChecksumMismatch) {
    return MultiplayerError::of(Kind::ChecksumMismatch);
  }
  return MultiplayerError::of(Kind::Io, error.message);
}

std::expected<QuorrelSession, MultiplayerError> create_quorrel_session(
    const runtime_library::RuntimeLibrary& library, const std::filesystem::path& runtime_dir) {
  // The file is checked against library.sha256, and the module is loaded from the verified result
  // rather than from the path.
  auto verified = runtime_library::read_verified_library(library.file(runtime_dir), library.sha256);
  if (!verified) return std::unexpected(library_file_error(verified.error()));
  auto module = runtime_library::LoadedModule::load(*verified);
  if (!module) return std::unexpected(MultiplayerError::of(Kind::LibLoader, module.error()));
  auto create = (*module)->entry<QuorrelCreateFn>(quorrel::kCreate);
  if (!create) return std::unexpected(MultiplayerError::of(Kind::LibLoader, create.error()));
  void* handle = (*create)();
  // A null handle from create is reported as code -6 with its own text.
  if (!handle) {
    return std::unexpected(MultiplayerError::brask_quorrel(
        quorrel::kInternalError, "brask_quorrel_create returned a null handle"));
  }
  QuorrelSession session(std::move(*module), handle);
  // The first configuration sends no public nodes and no motd, only the library's data folder.
  auto configured = configure_quorrel(session, {}, quorrel_data_dir(library, runtime_dir), {});
  if (!configured) {
    // The handle is destroyed explicitly before the error is returned; the module goes with the
    // last reference to the session.
    session.destroy();
    return std::unexpected(configured.error());
  }
  return session;
}

std::expected<void, MultiplayerError> configure_quorrel(const QuorrelSession& session,
                                                        const std::vector<std::string>& nodes,
                                                        const std::optional<std::string>& data_dir,
                                                        const std::optional<std::string>& motd) {
  // The records point into the strings of `nodes`, `folder` and `message`, which must stay alive
  // until the configure call returns.
  std::vector<QuorrelStr> node_texts;
  for (const auto& node : nodes) {
    // A node holding a NUL is skipped silently, so node_count can be smaller than nodes.size().
    if (holds_nul(node)) continue;
    node_texts.push_back({node.c_str(), static_cast<std::uint32_t>(node.size())});
  }
  std::string folder = c_text_or_empty(data_dir);
  std::string message = c_text_or_empty(motd);
  QuorrelConfig config{node_texts.data(), static_cast<std::uint32_t>(node_texts.size()),
                       folder.c_str(),    static_cast<std::uint32_t>(folder.size()),
                       message.c_str(),   static_cast<std::uint32_t>(message.size())};
  return session.with_handle([&](void* handle) -> std::expected<void, MultiplayerError> {
    // The lookup runs inside with_handle, so a destroyed session answers -9 before any entry point
    // is searched for.
    auto configure = session.entry<QuorrelConfigureFn>(quorrel::kConfigure);
    if (!configure) return std::unexpected(configure.error());
    return quorrel_result_to_error((*configure)(handle, &config));
  });
}

std::expected<SessionState, MultiplayerError> read_session_state(const QuorrelSession& session) {
  return session.with_handle([&](void* handle) -> std::expected<SessionState, MultiplayerError> {
    auto get = session.entry<QuorrelGetStateFn>(quorrel::kGetState);
    if (!get) return std::unexpected(get.error());
    // The record is zeroed before the call, as the interface requires for records the library
    // fills.
    QuorrelState raw{};
    // After a non-zero code, the record is neither read nor freed.
    if (auto code = quorrel_result_to_error((*get)(handle, &raw)); !code) {
      return std::unexpected(code.error());
    }
    SessionState state;
    state.version = raw.version;
    state.state = state_name(raw.state);
    state.room_code = text_from_library(raw.room_code, raw.room_code_length);
    // JSON is parsed without exceptions. An empty or malformed detail comes back discarded and is
    // then stored as null.
    state.detail = Json::parse(text_from_library(raw.detail, raw.detail_length), nullptr, false);
    if (state.detail.is_discarded()) state.detail = nullptr;
    // Every text has been copied out of the record by now, so freeing it cannot invalidate the
    // returned state.
    auto free_state = session.entry<QuorrelFreeStateFn>(quorrel::kFreeState);
    if (!free_state) return std::unexpected(free_state.error());
    (*free_state)(&raw);
    return state;
  });
}

}  // namespace brask::multiplayer
