#pragma once

// The test controls of the stand-in room library: entry points that only the stand-in exports,
// which tests look up in the loaded module beside the library's own. They act on the copy of the
// library they are looked up in.
//
// Besides these, the variable BRASK_QUORREL_STANDIN_FAIL, read when the library is loaded,
// fails the first call of the named entry points: "brask_quorrel_create=0" (a null handle),
// "brask_quorrel_configure=-3,brask_quorrel_get_state=-6".

#include <cstdint>

extern "C" {

// Queues an event; answers its sequence number (they count from 1 per session).
using QuorrelTestPushEventFn = std::uint64_t (*)(void* handle, std::uint32_t type,
                                                 const char* payload);
// Sets the session state as `brask_quorrel_get_state` reports it.
using QuorrelTestSetStateFn = void (*)(void* handle, std::uint64_t version, std::uint32_t index,
                                       const char* room_code, const char* detail);
// Adds a peer to what `brask_quorrel_query_peers` reports.
using QuorrelTestAddPeerFn = void (*)(void* handle, const char* hostname, const char* ipv4,
                                      std::uint32_t is_local, std::uint32_t nat);
// The loopback port where the room of this code is hosted.
using QuorrelTestRoomPortFn = std::uint16_t (*)(const char* room_code);
// The next call of the entry point named answers `code` (a null handle for the creation)
// without doing anything else.
using QuorrelTestFailNextFn = void (*)(const char* entry_point, std::int32_t code);
// How often the entry point named was called.
using QuorrelTestCallsFn = std::uint64_t (*)(const char* entry_point);
// What the library handed out (states, events, peer lists, texts) and was not given back.
using QuorrelTestOutstandingFn = std::int64_t (*)();
// The text `brask_quorrel_recent_logs` answers from now on; null: the library's own log.
using QuorrelTestSetRecentLogsFn = void (*)(const char* text);
// Gives the session the machine id its rooms know it by (made at random otherwise): a second
// launcher claiming another's.
using QuorrelTestSetMachineIdFn = void (*)(void* handle, const char* machine_id);

}  // extern "C"

namespace brask::multiplayer::quorrel {

inline constexpr const char* kTestPushEvent = "brask_quorrel_test_push_event";
inline constexpr const char* kTestSetState = "brask_quorrel_test_set_state";
inline constexpr const char* kTestAddPeer = "brask_quorrel_test_add_peer";
inline constexpr const char* kTestRoomPort = "brask_quorrel_test_room_port";
inline constexpr const char* kTestFailNext = "brask_quorrel_test_fail_next";
inline constexpr const char* kTestCalls = "brask_quorrel_test_calls";
inline constexpr const char* kTestOutstanding = "brask_quorrel_test_outstanding";
inline constexpr const char* kTestSetRecentLogs = "brask_quorrel_test_set_recent_logs";
inline constexpr const char* kTestSetMachineId = "brask_quorrel_test_set_machine_id";

inline constexpr const char* kStandinFailVariable = "BRASK_QUORREL_STANDIN_FAIL";

}  // namespace brask::multiplayer::quorrel
