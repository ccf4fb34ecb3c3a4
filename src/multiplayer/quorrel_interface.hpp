#pragma once

// The C interface of the peer-to-peer room library, as the launcher calls it and as the in-tree
// stand-in implements it. Every record has the layout the library was built with: natural
// alignment on x86-64, the sizes and offsets checked below. Lengths are byte counts without the
// terminator; a null text or a zero length reads as empty. The caller zeroes the records the
// library fills, and after a non-zero code neither reads nor frees them.

#include <cstddef>
#include <cstdint>

extern "C" {

struct QuorrelStr {
  const char* text;
  std::uint32_t length;
};

struct QuorrelConfig {
  const QuorrelStr* nodes;
  std::uint32_t node_count;
  const char* data_dir;
  std::uint32_t data_dir_length;
  const char* motd;
  std::uint32_t motd_length;
};

struct QuorrelState {
  std::uint64_t version;  // only grows
  std::uint32_t state;    // an index of the state names
  const char* room_code;
  std::uint32_t room_code_length;
  const char* detail;  // JSON text
  std::uint32_t detail_length;
};

struct QuorrelEvent {
  std::uint64_t sequence;
  std::uint32_t type;
  const char* payload;  // JSON text
  std::uint32_t payload_length;
};

// Both texts are laid out as `QuorrelStr` records: each length is followed by padding.
struct QuorrelPeer {
  QuorrelStr hostname;
  QuorrelStr ipv4;
  std::uint32_t is_local;  // non-zero: true
  std::uint32_t nat;
};

struct QuorrelString {
  const char* text;
  std::uint32_t length;
};

// The entry points, looked up by these names.
using QuorrelCreateFn = void* (*)();
using QuorrelDestroyFn = void (*)(void* handle);
using QuorrelConfigureFn = std::int32_t (*)(void* handle, const QuorrelConfig* config);
using QuorrelGetStateFn = std::int32_t (*)(void* handle, QuorrelState* out);
using QuorrelFreeStateFn = void (*)(QuorrelState* state);
using QuorrelPollEventFn = std::int32_t (*)(void* handle, QuorrelEvent* out);
using QuorrelFreeEventFn = void (*)(QuorrelEvent* event);
using QuorrelCreateRoomFn = std::int32_t (*)(void* handle, const char* player_name,
                                             const char* room_code);
using QuorrelJoinRoomFn = std::int32_t (*)(void* handle, const char* room_code,
                                           const char* player_name);
using QuorrelResetToWaitingFn = std::int32_t (*)(void* handle);
using QuorrelQueryPeersFn = std::int32_t (*)(void* handle, QuorrelPeer** out_peers,
                                             std::uint32_t* out_count);
using QuorrelFreePeersFn = void (*)(QuorrelPeer* peers, std::uint32_t count);
using QuorrelRecentLogsFn = std::int32_t (*)(std::uint32_t limit, QuorrelString* out);
using QuorrelFreeStringFn = void (*)(QuorrelString* text);
using QuorrelRoomCodeIsValidFn = std::uint8_t (*)(const char* room_code);
using QuorrelVersionFn = const char* (*)();

}  // extern "C"

namespace brask::multiplayer::quorrel {

static_assert(sizeof(void*) == 8, "the library's records are laid out for 64-bit programs");

static_assert(sizeof(QuorrelStr) == 16);
static_assert(offsetof(QuorrelStr, text) == 0);
static_assert(offsetof(QuorrelStr, length) == 8);

static_assert(sizeof(QuorrelConfig) == 48);
static_assert(offsetof(QuorrelConfig, nodes) == 0);
static_assert(offsetof(QuorrelConfig, node_count) == 8);
static_assert(offsetof(QuorrelConfig, data_dir) == 16);
static_assert(offsetof(QuorrelConfig, data_dir_length) == 24);
static_assert(offsetof(QuorrelConfig, motd) == 32);
static_assert(offsetof(QuorrelConfig, motd_length) == 40);

static_assert(sizeof(QuorrelState) == 48);
static_assert(offsetof(QuorrelState, version) == 0);
static_assert(offsetof(QuorrelState, state) == 8);
static_assert(offsetof(QuorrelState, room_code) == 16);
static_assert(offsetof(QuorrelState, room_code_length) == 24);
static_assert(offsetof(QuorrelState, detail) == 32);
static_assert(offsetof(QuorrelState, detail_length) == 40);

static_assert(sizeof(QuorrelEvent) == 32);
static_assert(offsetof(QuorrelEvent, sequence) == 0);
static_assert(offsetof(QuorrelEvent, type) == 8);
static_assert(offsetof(QuorrelEvent, payload) == 16);
static_assert(offsetof(QuorrelEvent, payload_length) == 24);

static_assert(sizeof(QuorrelPeer) == 40);
static_assert(offsetof(QuorrelPeer, hostname) + offsetof(QuorrelStr, text) == 0);
static_assert(offsetof(QuorrelPeer, hostname) + offsetof(QuorrelStr, length) == 8);
static_assert(offsetof(QuorrelPeer, ipv4) + offsetof(QuorrelStr, text) == 16);
static_assert(offsetof(QuorrelPeer, ipv4) + offsetof(QuorrelStr, length) == 24);
static_assert(offsetof(QuorrelPeer, is_local) == 32);
static_assert(offsetof(QuorrelPeer, nat) == 36);

static_assert(sizeof(QuorrelString) == 16);
static_assert(offsetof(QuorrelString, text) == 0);
static_assert(offsetof(QuorrelString, length) == 8);

// The result codes every entry point that answers one shares.
enum Code : std::int32_t {
  kOk = 0,
  kInvalidHandle = -1,
  kInvalidArgument = -2,
  kBadState = -3,
  kInvalidRoomCode = -4,
  kAlreadyActive = -5,
  kInternalError = -6,
  kOutOfMemory = -7,
  kNoEvent = -8,
  kShuttingDown = -9,
};

// The kinds of the events the library queues.
enum EventType : std::uint32_t {
  kStateChanged = 0,  // the payload carries "version", an unsigned integer
  kPlayerJoined = 1,
  kPlayerLeft = 2,
  kHostReady = 3,
  kGuestReady = 4,
  kFault = 5,
};

// The session state indexes; anything above kException reads as "unknown".
enum StateIndex : std::uint32_t {
  kWaiting = 0,
  kHostScanning = 1,
  kHostStarting = 2,
  kHostOk = 3,
  kGuestConnecting = 4,
  kGuestStarting = 5,
  kGuestOk = 6,
  kException = 7,
};

// The entry points' names.
inline constexpr const char* kCreate = "brask_quorrel_create";
inline constexpr const char* kDestroy = "brask_quorrel_destroy";
inline constexpr const char* kConfigure = "brask_quorrel_configure";
inline constexpr const char* kGetState = "brask_quorrel_get_state";
inline constexpr const char* kFreeState = "brask_quorrel_free_state";
inline constexpr const char* kPollEvent = "brask_quorrel_poll_event";
inline constexpr const char* kFreeEvent = "brask_quorrel_free_event";
inline constexpr const char* kCreateRoom = "brask_quorrel_create_room";
inline constexpr const char* kJoinRoom = "brask_quorrel_join_room";
inline constexpr const char* kResetToWaiting = "brask_quorrel_reset_to_waiting";
inline constexpr const char* kQueryPeers = "brask_quorrel_query_peers";
inline constexpr const char* kFreePeers = "brask_quorrel_free_peers";
inline constexpr const char* kRecentLogs = "brask_quorrel_recent_logs";
inline constexpr const char* kFreeString = "brask_quorrel_free_string";
inline constexpr const char* kRoomCodeIsValid = "brask_quorrel_room_code_is_valid";
inline constexpr const char* kVersion = "brask_quorrel_version";

}  // namespace brask::multiplayer::quorrel
