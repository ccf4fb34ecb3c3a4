// The stand-in room library: the whole C interface with plain local behaviour, so that the
// launcher's binding, commands and event pump run against a real loaded module. A session is a
// small state machine (waiting, hosting, joined); changes queue events for the caller to poll;
// everything handed out is a heap copy counted until it is given back. Nothing leaves the
// machine. The entry points named "brask_quorrel_test_*" are the tests' controls.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "multiplayer/quorrel_interface.hpp"
#include "multiplayer/standin/test_controls.hpp"

#define QUORREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace brask::multiplayer::quorrel;

struct Event {
  std::uint64_t sequence;
  std::uint32_t type;
  std::string payload;
};

struct Peer {
  std::string hostname;
  std::string ipv4;
  std::uint32_t is_local;
  std::uint32_t nat;
};

struct Session {
  std::uint64_t version = 0;
  std::uint32_t state = kWaiting;
  std::string room_code;
  std::string detail = "{}";
  std::deque<Event> events;
  std::uint64_t next_sequence = 1;
  std::vector<Peer> peers;
  std::vector<std::string> nodes;
  std::string data_dir;
  std::string motd;
};

// What the library keeps besides its sessions. One lock for all of it: calls are short, and the
// tests' controls touch the same data. Made on first use, when the failures the environment
// asks for are read.
struct Library {
  std::mutex mutex;
  std::set<Session*> live;
  std::map<std::string, std::int32_t, std::less<>> failures;
  std::map<std::string, std::uint64_t, std::less<>> calls;
  std::int64_t outstanding = 0;
  std::vector<std::string> log_lines;
  bool logs_overridden = false;
  std::string logs_override;

  Library();
};

Library& library() {
  static Library instance;
  return instance;
}

constexpr std::string_view kStateNames[] = {"waiting",  "host-scanning",    "host-starting",
                                            "host-ok",  "guest-connecting", "guest-starting",
                                            "guest-ok", "exception"};
constexpr std::string_view kCodeAlphabet = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::size_t kCodeGroups = 4;
constexpr std::size_t kGroupLength = 4;
constexpr std::size_t kKeptLogLines = 1000;

// Counts the call and answers the failure the tests chose for it, if any. Called under the lock.
bool take_failure(std::string_view entry_point, std::int32_t& code) {
  ++library().calls[std::string(entry_point)];
  auto it = library().failures.find(entry_point);
  if (it == library().failures.end()) return false;
  code = it->second;
  library().failures.erase(it);
  return true;
}

void log_line(std::string line) {
  library().log_lines.push_back(std::move(line));
  if (library().log_lines.size() > kKeptLogLines)
    library().log_lines.erase(library().log_lines.begin());
}

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A heap copy handed to the caller, which gives it back through a free entry point.
const char* hand_out(std::string_view text, std::uint32_t& length) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) std::abort();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  length = static_cast<std::uint32_t>(text.size());
  return copy;
}

void give_back(const char* text) { std::free(const_cast<char*>(text)); }

Session* live_session(void* handle) {
  auto* session = static_cast<Session*>(handle);
  return library().live.contains(session) ? session : nullptr;
}

bool valid_room_code(std::string_view code) {
  if (code.size() != kCodeGroups * (kGroupLength + 1) - 1) return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    bool separator = i % (kGroupLength + 1) == kGroupLength;
    if (separator ? code[i] != '-' : kCodeAlphabet.find(code[i]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string new_room_code() {
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<std::size_t> pick(0, kCodeAlphabet.size() - 1);
  std::string code;
  for (std::size_t group = 0; group < kCodeGroups; ++group) {
    if (group > 0) code += '-';
    for (std::size_t i = 0; i < kGroupLength; ++i) code += kCodeAlphabet[pick(random)];
  }
  return code;
}

void queue_event(Session& session, std::uint32_t type, std::string payload) {
  session.events.push_back({session.next_sequence++, type, std::move(payload)});
}

// Moves the session to a new state: the version grows and a state-changed event is queued.
void change_state(Session& session, std::uint32_t state) {
  session.state = state;
  ++session.version;
  queue_event(session, kStateChanged,
              "{\"version\":" + std::to_string(session.version) + ",\"state\":\"" +
                  std::string(kStateNames[state]) + "\"}");
}

// "name=code,name=code".
Library::Library() {
  const char* wanted = std::getenv(kStandinFailVariable);
  std::string_view rest(wanted ? wanted : "");
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    auto equals = item.find('=');
    if (equals == std::string_view::npos) continue;
    failures[std::string(item.substr(0, equals))] = static_cast<std::int32_t>(
        std::strtol(std::string(item.substr(equals + 1)).c_str(), nullptr, 10));
  }
}

}  // namespace

QUORREL_EXPORT void* brask_quorrel_create() {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  std::int32_t code = 0;
  if (take_failure(kCreate, code)) return nullptr;
  auto* session = new Session;
  lib.live.insert(session);
  log_line("session created");
  return session;
}

QUORREL_EXPORT void brask_quorrel_destroy(void* handle) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  ++lib.calls[kDestroy];
  if (auto* session = live_session(handle)) {
    lib.live.erase(session);
    delete session;
    log_line("session destroyed");
  }
}

QUORREL_EXPORT std::int32_t brask_quorrel_configure(void* handle, const QuorrelConfig* config) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  std::int32_t code = 0;
  if (take_failure(kConfigure, code)) return code;
  auto* session = live_session(handle);
  if (!session) return kInvalidHandle;
  if (!config || !config->data_dir || !config->motd || (config->node_count && !config->nodes)) {
    return kInvalidArgument;
  }
  session->nodes.clear();
  for (std::uint32_t i = 0; i < config->node_count; ++i) {
    const auto& node = config->nodes[i];
    if (!node.text) return kInvalidArgument;
    session->nodes.emplace_back(node.text, node.length);
  }
  session->data_dir.assign(config->data_dir, config->data_dir_length);
  session->motd.assign(config->motd, config->motd_length);
  log_line("configured with " + std::to_string(session->nodes.size()) +
           " public nodes, data folder " + session->data_dir);
  return kOk;
}

QUORREL_EXPORT std::int32_t brask_quorrel_get_state(void* handle, QuorrelState* out) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  std::int32_t code = 0;
  if (take_failure(kGetState, code)) return code;
  auto* session = live_session(handle);
  if (!session) return kInvalidHandle;
  if (!out) return kInvalidArgument;
  out->version = session->version;
  out->state = session->state;
  out->room_code = hand_out(session->room_code, out->room_code_length);
  out->detail = hand_out(session->detail, out->detail_length);
  ++lib.outstanding;
  return kOk;
}

QUORREL_EXPORT void brask_quorrel_free_state(QuorrelState* state) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  ++lib.calls[kFreeState];
  if (!state) return;
  give_back(state->room_code);
  give_back(state->detail);
  *state = {};
  --lib.outstanding;
}

QUORREL_EXPORT std::int32_t brask_quorrel_poll_event(void* handle, QuorrelEvent* out) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  std::int32_t code = 0;
  if (take_failure(kPollEvent, code)) return code;
  auto* session = live_session(handle);
  if (!session) return kInvalidHandle;
  if (!out) return kInvalidArgument;
  if (session->events.empty()) return kNoEvent;
  auto event = std::move(session->events.front());
  session->events.pop_front();
  out->sequence = event.sequence;
  out->type = event.type;
  out->payload = hand_out(event.payload, out->payload_length);
  ++lib.outstanding;
  return kOk;
}

QUORREL_EXPORT void brask_quorrel_free_event(QuorrelEvent* event) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  ++lib.calls[kFreeEvent];
  if (!event) return;
  give_back(event->payload);
  *event = {};
  --lib.outstanding;
}

QUORREL_EXPORT std::int32_t brask_quorrel_create_room(void* handle, const char* player_name,
                                                      const char* room_code) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  std::int32_t code = 0;
  if (take_failure(kCreateRoom, code)) return code;
  auto* session = live_session(handle);
  if (!session) return kInvalidHandle;
  if (session->state != kWaiting) return kAlreadyActive;
  if (room_code && !valid_room_code(room_code)) return kInvalidRoomCode;
  std::string name = player_name ? player_name : "host";
  session->room_code = room_code ? room_code : new_room_code();
  session->detail = "{\"role\":\"host\",\"player\":" + json_text(name) + "}";
  session->peers = {{name, "127.0.0.1", 1, 0}};
  change_state(*session, kHostOk);
  queue_event(*session, kHostReady, "{\"room_code\":" + json_text(session->room_code) + "}");
  log_line("room " + session->room_code + " created by " + name);
  return kOk;
}

QUORREL_EXPORT std::int32_t brask_quorrel_join_room(void* handle, const char* room_code,
                                                    const char* player_name) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  std::int32_t code = 0;
  if (take_failure(kJoinRoom, code)) return code;
  auto* session = live_session(handle);
  if (!session) return kInvalidHandle;
  if (!room_code) return kInvalidArgument;
  if (!valid_room_code(room_code)) return kInvalidRoomCode;
  if (session->state != kWaiting) return kAlreadyActive;
  std::string name = player_name ? player_name : "guest";
  session->room_code = room_code;
  session->detail = "{\"role\":\"guest\",\"player\":" + json_text(name) + "}";
  session->peers = {{"host", "127.0.0.1", 0, 1}, {name, "127.0.0.1", 1, 0}};
  change_state(*session, kGuestOk);
  queue_event(*session, kGuestReady, "{\"room_code\":" + json_text(session->room_code) + "}");
  queue_event(*session, kPlayerJoined, "{\"name\":" + json_text(name) + "}");
  log_line("joined room " + session->room_code + " as " + name);
  return kOk;
}

QUORREL_EXPORT std::int32_t brask_quorrel_reset_to_waiting(void* handle) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  std::int32_t code = 0;
  if (take_failure(kResetToWaiting, code)) return code;
  auto* session = live_session(handle);
  if (!session) return kInvalidHandle;
  session->room_code.clear();
  session->detail = "{}";
  session->peers.clear();
  change_state(*session, kWaiting);
  log_line("back to waiting");
  return kOk;
}

QUORREL_EXPORT std::int32_t brask_quorrel_query_peers(void* handle, QuorrelPeer** out_peers,
                                                      std::uint32_t* out_count) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  std::int32_t code = 0;
  if (take_failure(kQueryPeers, code)) return code;
  auto* session = live_session(handle);
  if (!session) return kInvalidHandle;
  if (!out_peers || !out_count) return kInvalidArgument;
  QuorrelPeer* peers = nullptr;
  if (!session->peers.empty()) {
    peers = static_cast<QuorrelPeer*>(std::calloc(session->peers.size(), sizeof(QuorrelPeer)));
    if (!peers) return kOutOfMemory;
    for (std::size_t i = 0; i < session->peers.size(); ++i) {
      const auto& peer = session->peers[i];
      peers[i].hostname.text = hand_out(peer.hostname, peers[i].hostname.length);
      peers[i].ipv4.text = hand_out(peer.ipv4, peers[i].ipv4.length);
      peers[i].is_local = peer.is_local;
      peers[i].nat = peer.nat;
    }
  }
  *out_peers = peers;
  *out_count = static_cast<std::uint32_t>(session->peers.size());
  ++lib.outstanding;
  return kOk;
}

QUORREL_EXPORT void brask_quorrel_free_peers(QuorrelPeer* peers, std::uint32_t count) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  ++lib.calls[kFreePeers];
  for (std::uint32_t i = 0; peers && i < count; ++i) {
    give_back(peers[i].hostname.text);
    give_back(peers[i].ipv4.text);
  }
  std::free(peers);
  --lib.outstanding;
}

QUORREL_EXPORT std::int32_t brask_quorrel_recent_logs(std::uint32_t limit, QuorrelString* out) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  std::int32_t code = 0;
  if (take_failure(kRecentLogs, code)) return code;
  if (!out) return kInvalidArgument;
  std::string text;
  if (lib.logs_overridden) {
    text = lib.logs_override;
  } else {
    std::size_t first = lib.log_lines.size() - std::min<std::size_t>(limit, lib.log_lines.size());
    text = "[";
    for (std::size_t i = first; i < lib.log_lines.size(); ++i) {
      if (i > first) text += ',';
      text += json_text(lib.log_lines[i]);
    }
    text += "]";
  }
  out->text = hand_out(text, out->length);
  ++lib.outstanding;
  return kOk;
}

QUORREL_EXPORT void brask_quorrel_free_string(QuorrelString* text) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  ++lib.calls[kFreeString];
  if (!text) return;
  give_back(text->text);
  *text = {};
  --lib.outstanding;
}

QUORREL_EXPORT std::uint8_t brask_quorrel_room_code_is_valid(const char* room_code) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  ++lib.calls[kRoomCodeIsValid];
  return room_code && valid_room_code(room_code) ? 1 : 0;
}

#ifndef BRASK_QUORREL_WITHOUT_VERSION
QUORREL_EXPORT const char* brask_quorrel_version() {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  ++lib.calls[kVersion];
  return "0.1.0-standin";
}
#endif

QUORREL_EXPORT std::uint64_t brask_quorrel_test_push_event(void* handle, std::uint32_t type,
                                                           const char* payload) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  auto* session = live_session(handle);
  if (!session) return 0;
  queue_event(*session, type, payload ? payload : "");
  return session->next_sequence - 1;
}

QUORREL_EXPORT void brask_quorrel_test_set_state(void* handle, std::uint64_t version,
                                                 std::uint32_t index, const char* room_code,
                                                 const char* detail) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  auto* session = live_session(handle);
  if (!session) return;
  session->version = version;
  session->state = index;
  session->room_code = room_code ? room_code : "";
  session->detail = detail ? detail : "";
}

QUORREL_EXPORT void brask_quorrel_test_add_peer(void* handle, const char* hostname,
                                                const char* ipv4, std::uint32_t is_local,
                                                std::uint32_t nat) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  auto* session = live_session(handle);
  if (!session) return;
  session->peers.push_back({hostname ? hostname : "", ipv4 ? ipv4 : "", is_local, nat});
}

QUORREL_EXPORT void brask_quorrel_test_fail_next(const char* entry_point, std::int32_t code) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  lib.failures[entry_point] = code;
}

QUORREL_EXPORT std::uint64_t brask_quorrel_test_calls(const char* entry_point) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  auto it = lib.calls.find(std::string_view(entry_point));
  return it == lib.calls.end() ? 0 : it->second;
}

QUORREL_EXPORT std::int64_t brask_quorrel_test_outstanding() {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  return lib.outstanding;
}

QUORREL_EXPORT void brask_quorrel_test_set_recent_logs(const char* text) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  lib.logs_overridden = text != nullptr;
  lib.logs_override = text ? text : "";
}
