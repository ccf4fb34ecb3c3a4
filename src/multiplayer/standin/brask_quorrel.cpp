// The stand-in room library: the whole C interface with plain local behaviour, so that the
// launcher's binding, commands and event pump run against a real loaded module. A session is a
// small state machine (waiting, hosting, joining, joined, failed); changes queue events for the
// caller to poll; everything handed out is a heap copy counted until it is given back. The
// entry points named "brask_quorrel_test_*" are the tests' controls.
//
// Rooms meet on the loopback only: a host listens on 127.0.0.1 at a port reckoned from its room
// code, and a guest on the same machine (another launcher with its own data folder) connects
// there. Nothing leaves the machine. Whoever holds a room's port is not trusted for it: the
// room code is the room's secret and never crosses the connection. Each side sends a random
// nonce and proves it knows the code with a keyed digest (HMAC-SHA-256 under a key derived from
// the code) of its role, both nonces and its own machine id and name:
//   guest "HELLO guest nonce"
//   host  "CHALLENGE host nonce"
//   guest "JOIN proof<TAB>machine id<TAB>name"
//   host  "WELCOME proof<TAB>machine id<TAB>name", or "NOROOM" for a proof of another code
// and the connection stays open for as long as the guest is in the room; a guest whose place
// another joining with its machine id took hears "REPLACED" before it closes. A guest believes
// no welcome without the host's proof. No thread of its own: every entry point first moves each
// session's connections on without waiting, and the launcher polls events every 100 ms.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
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

// The room's players are told apart by their machine ids: two offline players may well share a
// name.
struct Peer {
  std::string machine_id;
  std::string hostname;
  std::string ipv4;
  std::uint32_t is_local;
  std::uint32_t nat;
};

using Clock = std::chrono::steady_clock;

// One end of a room's connection: a guest as its host sees it, or the host as its guest does.
struct Link {
  int fd = -1;
  std::string received;
  std::string machine_id;
  std::string name;
  bool joined = false;
  Clock::time_point since = Clock::now();
  // The greeting's nonces, each set once sent or received: how far the greeting has come.
  std::string guest_nonce;
  std::string host_nonce;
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
  std::string machine_id;
  std::string player;
  int listener = -1;         // hosting: where guests connect
  std::vector<Link> guests;  // hosting: connected guests, joined or still greeting
  Link host;                 // joining or joined: the connection to the room's host
  std::uint16_t port = 0;
  std::string key;  // derived from room_code when first needed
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

void pump_rooms();

// Counts the call and answers the failure the tests chose for it, if any; first the rooms'
// connections move on. Called under the lock.
bool take_failure(std::string_view entry_point, std::int32_t& code) {
  pump_rooms();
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

// A room code is "U/" and four groups of four symbols; read as one base-34 number, the first
// symbol the least significant digit, it is divisible by 7. This is the form the launcher's
// interface accepts in its join field.
constexpr std::string_view kCodePrefix = "U/";
constexpr std::size_t kCodeSymbols = kCodeGroups * kGroupLength;
constexpr std::size_t kCodeLength = kCodePrefix.size() + kCodeSymbols + kCodeGroups - 1;

// Where the symbol of that number (counting from 0) stands in a code's text.
constexpr std::size_t symbol_offset(std::size_t symbol) {
  return kCodePrefix.size() + symbol + symbol / kGroupLength;
}

// The code's value modulo 7; nullopt when it is not of the code's form.
std::optional<unsigned> code_remainder(std::string_view code) {
  if (code.size() != kCodeLength || !code.starts_with(kCodePrefix)) return std::nullopt;
  for (std::size_t group = 1; group < kCodeGroups; ++group) {
    if (code[symbol_offset(group * kGroupLength) - 1] != '-') return std::nullopt;
  }
  unsigned remainder = 0;
  for (std::size_t i = kCodeSymbols; i-- > 0;) {
    auto value = kCodeAlphabet.find(code[symbol_offset(i)]);
    if (value == std::string_view::npos) return std::nullopt;
    remainder =
        (remainder * static_cast<unsigned>(kCodeAlphabet.size()) + static_cast<unsigned>(value)) %
        7;
  }
  return remainder;
}

bool valid_room_code(std::string_view code) { return code_remainder(code) == 0u; }

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// Fills `out` from the system's random bytes (getrandom, else OpenSSL's generator). A room's
// code is its only secret, so nothing weaker ever stands in: without random bytes the library
// stops rather than make a code someone could reckon.
void random_bytes(unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::getrandom(out + done, size - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      if (RAND_bytes(out + done, static_cast<int>(size - done)) != 1) std::abort();
      return;
    }
  }
}

// A random number below `bound` (at most 256), every one as likely: bytes past the last whole
// multiple of `bound` are drawn again.
std::size_t random_below(std::size_t bound) {
  const std::size_t usable = 256 - 256 % bound;
  while (true) {
    unsigned char byte = 0;
    random_bytes(&byte, 1);
    if (byte < usable) return byte % bound;
  }
}

// Random symbols, the most significant one chosen among those that make the whole divisible by
// 7. 34 is -1 modulo 7, so that symbol's own weight is -1: it must equal the rest's remainder.
std::string new_room_code() {
  std::string code(kCodePrefix);
  code.resize(kCodeLength, '-');
  for (std::size_t i = 0; i + 1 < kCodeSymbols; ++i)
    code[symbol_offset(i)] = kCodeAlphabet[random_below(kCodeAlphabet.size())];
  code[symbol_offset(kCodeSymbols - 1)] = '0';
  unsigned rest = *code_remainder(code);
  std::vector<char> fitting;
  for (std::size_t value = 0; value < kCodeAlphabet.size(); ++value) {
    if (value % 7 == rest) fitting.push_back(kCodeAlphabet[value]);
  }
  code[symbol_offset(kCodeSymbols - 1)] = fitting[random_below(fitting.size())];
  return code;
}

std::string new_machine_id() {
  unsigned char bytes[16];
  random_bytes(bytes, sizeof bytes);
  return hex(bytes, sizeof bytes);
}

// The loopback port of a room: a hash of its code into ports below the system's ephemeral range,
// so that a room never waits for a port some outgoing connection holds.
std::uint16_t room_port(std::string_view code) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : code) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return static_cast<std::uint16_t>(20000 + hash % 12000);
}

constexpr std::size_t kNonceBytes = 32;

std::string new_nonce() {
  unsigned char bytes[kNonceBytes];
  random_bytes(bytes, sizeof bytes);
  return hex(bytes, sizeof bytes);
}

// A nonce as the other side must send it: what is read back is only ever compared as text.
bool is_nonce(std::string_view text) {
  return text.size() == 2 * kNonceBytes &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The key of a room's proofs. Stretched, so that a proof someone overheard is no cheap way of
// guessing the code it was made with.
constexpr int kKeyRounds = 10000;
constexpr std::string_view kKeySalt = "brask-quorrel room key";

const std::string& room_key(Session& session) {
  if (session.key.empty()) {
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC(session.room_code.data(), static_cast<int>(session.room_code.size()),
                          reinterpret_cast<const unsigned char*>(kKeySalt.data()),
                          static_cast<int>(kKeySalt.size()), kKeyRounds, EVP_sha256(), sizeof key,
                          key) != 1) {
      std::abort();
    }
    session.key.assign(reinterpret_cast<const char*>(key), sizeof key);
  }
  return session.key;
}

// What one side sends to show that it knows the room code: a digest under the room's key of its
// role, both nonces of this greeting (so that no proof serves twice) and who it says it is.
std::string proof(Session& session, std::string_view role, const Link& link,
                  std::string_view machine_id, std::string_view name) {
  std::string message = std::string(role) + "\n" + link.guest_nonce + "\n" + link.host_nonce +
                        "\n" + std::string(machine_id) + "\n" + std::string(name);
  const auto& key = room_key(session);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
            &size)) {
    std::abort();
  }
  return hex(digest, size);
}

// Compared in constant time, so that how long a refusal takes tells nothing of the right proof.
bool same_proof(const std::string& expected, std::string_view received) {
  return received.size() == expected.size() &&
         CRYPTO_memcmp(expected.data(), received.data(), expected.size()) == 0;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The listening socket, or minus the error number.
int listen_on(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -errno;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  auto address = loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    int error = errno;
    ::close(fd);
    return -error;
  }
  return fd;
}

// Connects within a second (the loopback answers at once unless nobody listens); the socket is
// left non-blocking.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  auto address = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (::poll(&waiting, 1, 1000) == 1 &&
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
      return fd;
    }
  }
  ::close(fd);
  return -1;
}

void close_link(Link& link) {
  if (link.fd >= 0) ::close(link.fd);
  link = {};
}

void send_line(const Link& link, const std::string& line) {
  std::string text = line + "\n";
  // A line is far smaller than a socket's buffer; a peer that is gone shows on the next read.
  [[maybe_unused]] auto sent =
      ::send(link.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

constexpr std::size_t kLongestLine = 4096;

// Reads what has arrived, without waiting, into whole lines. False once the other end has gone
// (or sent more than any line of the talk can be).
bool read_lines(Link& link, std::vector<std::string>& lines) {
  char buffer[1024];
  bool open = true;
  while (link.received.size() <= kLongestLine) {
    auto got = ::recv(link.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      link.received.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    open = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    break;
  }
  for (auto end = link.received.find('\n'); end != std::string::npos;
       end = link.received.find('\n')) {
    lines.push_back(link.received.substr(0, end));
    link.received.erase(0, end + 1);
  }
  return open && link.received.size() <= kLongestLine;
}

// Fields of a line split at tabs; a name in it never holds a tab or a line end.
std::vector<std::string> fields(std::string_view line) {
  std::vector<std::string> out;
  while (true) {
    auto tab = line.find('\t');
    out.emplace_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    line.remove_prefix(tab + 1);
  }
}

std::string plain_name(std::string name) {
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return name;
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

constexpr std::string_view kVendor = "Brask Quorrel stand-in";

std::string profile(std::string_view machine_id, std::string_view name, std::string_view kind) {
  return "{\"machine_id\":" + json_text(machine_id) + ",\"name\":" + json_text(name) +
         ",\"kind\":" + json_text(kind) + ",\"vendor\":" + json_text(kVendor) + "}";
}

// The detail of a room: the role, the player, the room's players ("profiles", the host first)
// and, for a guest, the address it reached.
void describe_room(Session& session, bool hosting) {
  std::string profiles;
  if (hosting) {
    profiles = profile(session.machine_id, session.player, "HOST");
    for (const auto& guest : session.guests) {
      if (guest.joined) profiles += "," + profile(guest.machine_id, guest.name, "GUEST");
    }
  } else {
    profiles = profile(session.host.machine_id, session.host.name, "HOST") + "," +
               profile(session.machine_id, session.player, "GUEST");
  }
  session.detail = "{\"role\":" + std::string(hosting ? "\"host\"" : "\"guest\"") +
                   ",\"player\":" + json_text(session.player) + ",\"profiles\":[" + profiles + "]";
  if (!hosting) session.detail += ",\"url\":\"127.0.0.1:" + std::to_string(session.port) + "\"";
  session.detail += "}";
}

// Fault codes of a session: a guest's, then a host's.
constexpr std::int32_t kNoRoom = 1;
constexpr std::int32_t kHostSilent = 2;
constexpr std::int32_t kRoomClosed = 3;
constexpr std::int32_t kHostUnproven = 4;
constexpr std::int32_t kPortInUse = 5;
constexpr std::int32_t kReplaced = 6;
constexpr auto kGreetingTime = std::chrono::seconds(10);

void fail_session(Session& session, std::int32_t code, std::string_view message,
                  std::string_view role = "guest") {
  close_link(session.host);
  std::string fault =
      "{\"code\":" + std::to_string(code) + ",\"message\":" + json_text(message) + "}";
  session.detail = "{\"role\":" + json_text(role) + ",\"player\":" + json_text(session.player) +
                   ",\"error\":" + fault + "}";
  change_state(session, kException);
  queue_event(session, kFault, fault);
  log_line("room " + session.room_code + ": " + std::string(message));
}

void end_room(Session& session) {
  if (session.listener >= 0) ::close(session.listener);
  session.listener = -1;
  for (auto& guest : session.guests) close_link(guest);
  session.guests.clear();
  close_link(session.host);
}

// A guest who was in the room is no longer: only its own entry goes, whatever its name.
void remove_player(Session& session, const Link& guest) {
  std::erase_if(session.peers, [&](const Peer& peer) {
    return !peer.is_local && peer.machine_id == guest.machine_id;
  });
  queue_event(session, kPlayerLeft, "{\"name\":" + json_text(guest.name) + "}");
  log_line(guest.name + " left room " + session.room_code);
}

// One line of a guest's greeting; false ends the connection.
bool answer_guest(Session& session, Link& guest, const std::string& line) {
  // Nothing is said after the welcome.
  if (guest.joined) return false;
  if (guest.guest_nonce.empty()) {
    if (!line.starts_with("HELLO ") || !is_nonce(std::string_view(line).substr(6))) return false;
    guest.guest_nonce = line.substr(6);
    guest.host_nonce = new_nonce();
    send_line(guest, "CHALLENGE " + guest.host_nonce);
    return true;
  }
  auto parts = fields(line);
  if (parts.size() != 3 || !parts[0].starts_with("JOIN ")) return false;
  auto name = plain_name(parts[2]);
  if (!same_proof(proof(session, "guest", guest, parts[1], name), parts[0].substr(5))) {
    // A guest with another room's code, or one guessing.
    send_line(guest, "NOROOM");
    return false;
  }
  // The same machine joining again (its old connection not yet seen closed) takes its place;
  // the old connection, if anyone still holds it, is told why it ends.
  for (auto& other : session.guests) {
    if (&other != &guest && other.joined && other.machine_id == parts[1]) {
      remove_player(session, other);
      send_line(other, "REPLACED");
      close_link(other);
    }
  }
  guest.joined = true;
  guest.machine_id = parts[1];
  guest.name = name;
  send_line(guest, "WELCOME " + proof(session, "host", guest, session.machine_id, session.player) +
                       "\t" + session.machine_id + "\t" + session.player);
  session.peers.push_back({guest.machine_id, guest.name, "127.0.0.1", 0, 0});
  queue_event(session, kPlayerJoined, "{\"name\":" + json_text(guest.name) + "}");
  log_line(guest.name + " joined room " + session.room_code);
  return true;
}

// A host's guests: new connections accepted, greetings answered, those gone dropped.
bool pump_host(Session& session) {
  bool moved = false;
  for (int fd;
       (fd = ::accept4(session.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
    Link guest;
    guest.fd = fd;
    session.guests.push_back(std::move(guest));
  }
  for (auto it = session.guests.begin(); it != session.guests.end();) {
    auto& guest = *it;
    std::vector<std::string> lines;
    bool open = read_lines(guest, lines);
    for (const auto& line : lines) {
      moved = true;
      open = answer_guest(session, guest, line);
      if (!open) break;
    }
    if (!guest.joined && Clock::now() - guest.since > kGreetingTime) open = false;
    if (open) {
      ++it;
      continue;
    }
    if (guest.joined) {
      remove_player(session, guest);
      moved = true;
    }
    close_link(guest);
    it = session.guests.erase(it);
  }
  if (moved) describe_room(session, true);
  return moved;
}

// The host's welcome, proven; false when it is no welcome or its proof is not the room's.
bool take_welcome(Session& session, std::string_view line) {
  if (!line.starts_with("WELCOME ")) return false;
  auto parts = fields(line.substr(8));
  if (parts.size() != 3) return false;
  auto name = plain_name(parts[2]);
  if (!same_proof(proof(session, "host", session.host, parts[1], name), parts[0])) return false;
  session.host.machine_id = parts[1];
  session.host.name = name;
  session.host.joined = true;
  session.peers = {{session.host.machine_id, session.host.name, "127.0.0.1", 0, 1},
                   {session.machine_id, session.player, "127.0.0.1", 1, 0}};
  describe_room(session, false);
  change_state(session, kGuestOk);
  queue_event(session, kGuestReady,
              "{\"room_code\":" + json_text(session.room_code) +
                  ",\"url\":\"127.0.0.1:" + std::to_string(session.port) + "\"}");
  queue_event(session, kPlayerJoined, "{\"name\":" + json_text(session.player) + "}");
  log_line("joined room " + session.room_code + " as " + session.player);
  return true;
}

// A guest's connection: the host's challenge and welcome, a refusal, silence or the end of the
// room. Whoever answers at the room's port is the room's host only once it has proven it.
bool pump_guest(Session& session) {
  std::vector<std::string> lines;
  bool open = read_lines(session.host, lines);
  bool unproven = false;
  bool replaced = false;
  for (const auto& line : lines) {
    auto& host = session.host;
    if (session.state != kGuestConnecting) {
      replaced = session.state == kGuestOk && line == "REPLACED";
      open = false;
    } else if (host.host_nonce.empty()) {
      std::string_view nonce =
          std::string_view(line).substr(std::min<std::size_t>(10, line.size()));
      unproven = !line.starts_with("CHALLENGE ") || !is_nonce(nonce);
      if (!unproven) {
        host.host_nonce = nonce;
        send_line(host, "JOIN " +
                            proof(session, "guest", host, session.machine_id, session.player) +
                            "\t" + session.machine_id + "\t" + session.player);
      }
    } else if (line != "NOROOM") {
      unproven = !take_welcome(session, line);
    } else {
      open = false;
    }
    if (unproven || !open) break;
  }
  if (unproven) {
    fail_session(session, kHostUnproven,
                 "whoever answers at the room's port cannot prove it knows the room code");
    return true;
  }
  if (open && session.state == kGuestConnecting &&
      Clock::now() - session.host.since > kGreetingTime) {
    fail_session(session, kHostSilent, "the room's host did not answer");
    return true;
  }
  if (open) return !lines.empty();
  if (session.state == kGuestOk && replaced) {
    session.peers.clear();
    fail_session(session, kReplaced, "another player joined the room with this machine's id");
  } else if (session.state == kGuestOk) {
    session.peers.clear();
    fail_session(session, kRoomClosed, "the room was closed by its host");
  } else {
    fail_session(session, kNoRoom, "no room with this code");
  }
  return true;
}

// Moves every session's connections on. Called under the lock at the start of each entry
// point; runs again while anything changed, so that a host and a guest in this same process
// finish their greeting within one call.
void pump_rooms() {
  for (int pass = 0; pass < 8; ++pass) {
    bool changed = false;
    for (auto* session : library().live) {
      if (session->listener >= 0) changed |= pump_host(*session);
      if (session->host.fd >= 0) changed |= pump_guest(*session);
    }
    if (!changed) return;
  }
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
    end_room(*session);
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
  if (session->state != kWaiting && session->state != kException) return kAlreadyActive;
  if (room_code && !valid_room_code(room_code)) return kInvalidRoomCode;
  // A room that failed (its port in use, its host gone) is over: what it left goes, and a new
  // one starts.
  end_room(*session);
  // A made-up code whose port is taken is replaced by another; a chosen one is not.
  std::string chosen;
  int listener = -1;
  for (int attempt = 0; listener < 0 && attempt < 32; ++attempt) {
    chosen = room_code ? room_code : new_room_code();
    listener = listen_on(room_port(chosen));
    if (room_code) break;
  }
  if (listener < 0 && listener != -EADDRINUSE) {
    log_line("no loopback port for room " + chosen + ": " + std::strerror(-listener));
    return kInternalError;
  }
  if (session->machine_id.empty()) session->machine_id = new_machine_id();
  session->player = plain_name(player_name ? player_name : "host");
  session->room_code = chosen;
  session->key.clear();
  session->port = room_port(chosen);
  // Another program holds the port (another room's host, or anything else): its guests could
  // never reach this room, so the room fails rather than pretend to be open.
  if (listener < 0) {
    session->peers.clear();
    fail_session(*session, kPortInUse, "the room's port is in use", "host");
    return kOk;
  }
  session->listener = listener;
  session->peers = {{session->machine_id, session->player, "127.0.0.1", 1, 0}};
  describe_room(*session, true);
  change_state(*session, kHostOk);
  queue_event(*session, kHostReady,
              "{\"room_code\":" + json_text(session->room_code) +
                  ",\"room\":" + json_text(session->room_code) + "}");
  log_line("room " + session->room_code + " created by " + session->player);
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
  if (session->state != kWaiting && session->state != kException) return kAlreadyActive;
  end_room(*session);
  if (session->machine_id.empty()) session->machine_id = new_machine_id();
  session->player = plain_name(player_name ? player_name : "guest");
  session->room_code = room_code;
  session->key.clear();
  session->port = room_port(room_code);
  session->detail = "{\"role\":\"guest\",\"player\":" + json_text(session->player) + "}";
  session->peers.clear();
  change_state(*session, kGuestConnecting);
  session->host.fd = connect_to(session->port);
  if (session->host.fd < 0) {
    fail_session(*session, kNoRoom, "no room with this code");
    return kOk;
  }
  session->host.since = Clock::now();
  session->host.guest_nonce = new_nonce();
  send_line(session->host, "HELLO " + session->host.guest_nonce);
  log_line("joining room " + session->room_code + " as " + session->player);
  // A host in this same process answers at once.
  pump_rooms();
  return kOk;
}

QUORREL_EXPORT std::int32_t brask_quorrel_reset_to_waiting(void* handle) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  std::int32_t code = 0;
  if (take_failure(kResetToWaiting, code)) return code;
  auto* session = live_session(handle);
  if (!session) return kInvalidHandle;
  end_room(*session);
  session->room_code.clear();
  session->key.clear();
  session->detail = "{}";
  session->peers.clear();
  session->port = 0;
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
  session->peers.push_back({{}, hostname ? hostname : "", ipv4 ? ipv4 : "", is_local, nat});
}

QUORREL_EXPORT std::uint16_t brask_quorrel_test_room_port(const char* room_code) {
  return room_port(room_code ? room_code : "");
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

QUORREL_EXPORT void brask_quorrel_test_set_machine_id(void* handle, const char* machine_id) {
  auto& lib = library();
  std::lock_guard lock(lib.mutex);
  if (auto* session = live_session(handle)) session->machine_id = machine_id ? machine_id : "";
}
