/*
 * Keeps one launcher per user through an exclusive flock on a lock file and a Unix socket beside
 * it. claim tries the lock without blocking. The holder binds and listens on the socket and
 * becomes a SingleInstance. A process that finds the lock taken connects instead, sends its argv
 * and cwd as one JSON line and waits for "ok". serve starts a thread whose accept loop reads such
 * lines from several peers at once and hands each parsed Handover to the callback before
 * answering. release wakes that thread through a pipe and joins it, then closes and unlinks the
 * socket before letting go of the lock.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "shared/files.hpp"
#include "shared/json.hpp"

namespace brask::shell {
namespace {

using Clock = std::chrono::steady_clock;
// A 1 MiB limit on one line: it applies both to the reply a second start reads and to the request
// the accept loop reads.
constexpr size_t kMaxHandover = 1 << 20;

std::string errno_text(int err) { return shared::os_error_text({err, std::system_category()}); }

// A folder only this user can enter: a real directory (not a link), owned by us, closed to
// group and others.
bool is_private_folder(const std::filesystem::path& folder) {
  struct stat st {};
  // lstat does not follow links, so a symlink to a private folder fails the S_ISDIR test.
  if (::lstat(folder.c_str(), &st) != 0) return false;
  // The 077 mask means that any group or other permission bit refuses the folder.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The uid comes from the peer's credentials at connect time. If the query fails, the peer counts
  // as not us.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // sun_path must hold the path and its terminating NUL, so a path whose length equals the array
  // size is refused.
  if (text.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A deadline that has passed becomes 0, so poll returns at once; a negative timeout would make
  // poll wait forever.
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads until a line end, the size limit or the deadline.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
  std::string data;
  char buf[4096];
  // Returns nullopt on a timeout, a poll failure, end of stream, a read error, or more than
  // kMaxHandover bytes. Anything after the first newline is dropped.
  while (data.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > kMaxHandover) return std::nullopt;
  }
  return data.substr(0, data.find('\n'));
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a closed peer give an error here instead of a SIGPIPE. Partial sends loop
    // until all bytes are out.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The client side of a hand-over. One deadline covers both the connect retries and the wait for
// the reply, so the whole call is bounded by `timeout`, plus at most one 50 ms sleep and the send.
std::expected<void, std::string> hand_over(const std::filesystem::path& socket_path,
                                           const Handover& mine,
                                           std::chrono::milliseconds timeout) {
  auto addr = socket_address(socket_path);
  if (!addr) return std::unexpected(fmt::format("socket path too long: {}", socket_path.string()));
  auto deadline = Clock::now() + timeout;
  // The running launcher may hold the lock but not listen yet: retry until the deadline.
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno_text(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0) {
      int err = errno;
      ::close(fd);
      // ENOENT means the socket file is not there yet, ECONNREFUSED means nothing listens on it,
      // and EAGAIN means the queue is full. Each is retried every 50 ms until the deadline.
      if ((err == ENOENT || err == ECONNREFUSED || err == EAGAIN) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      return std::unexpected(errno_text(err));
    }
    // Checked before anything is sent, so argv and cwd never go to a process of another uid.
    if (!peer_is_us(fd)) {
      ::close(fd);
      return std::unexpected("the running launcher belongs to another user");
    }
    Json message{{"argv", mine.argv}, {"cwd", mine.cwd}};
    // An indent of -1 gives one compact line, and newlines inside strings are escaped, so the
    // trailing newline ends the message unambiguously. The replace handler turns invalid UTF-8
    // into replacement characters instead of throwing.
    std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    bool sent = write_all(fd, line);
    auto reply = sent ? read_line(fd, deadline) : std::nullopt;
    ::close(fd);
    // Any reply other than exactly "ok", or no reply before the deadline, fails the hand-over.
    if (!reply || *reply != "ok") {
      return std::unexpected("the running launcher did not take the hand-over");
    }
    return {};
  }
}

std::optional<Handover> parse_handover(const std::string& line) {
  // Parsing without exceptions turns malformed text into a discarded value. A single non-string
  // argv element then rejects the whole message.
  Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("argv") || !j["argv"].is_array() ||
      !j.contains("cwd") || !j["cwd"].is_string()) {
    return std::nullopt;
  }
  Handover h;
  for (const auto& a : j["argv"]) {
    if (!a.is_string()) return std::nullopt;
    h.argv.push_back(a.get<std::string>());
  }
  h.cwd = j["cwd"].get<std::string>();
  return h;
}

}  // namespace

// A runtime_dir that is empty or not private falls back to the temp folder. EEXIST is accepted,
// but the is_private_folder check afterwards still refuses an existing folder that is a link,
// belongs to another user or is open to others. The umask can only remove bits from 0700.
std::expected<std::filesystem::path, std::string> single_instance_folder(
    const std::string& identifier, const std::optional<std::string>& runtime_dir,
    const std::filesystem::path& temp) {
  if (runtime_dir && !runtime_dir->empty() && is_private_folder(*runtime_dir)) {
    return std::filesystem::path(*runtime_dir);
  }
  // For example, identifier "app.test" and uid 1000 give "<temp>/app.test-1000".
  auto folder = temp / fmt::format("{}-{}", identifier, ::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("{}: {}", folder.string(), errno_text(errno)));
  }
  if (!is_private_folder(folder)) {
    return std::unexpected(fmt::format("{} is not a private folder of this user", folder.string()));
  }
  return folder;
}

std::expected<SingleInstance::Claim, std::string> SingleInstance::claim(
    const std::filesystem::path& folder, const std::string& identifier, const Handover& mine,
    std::chrono::milliseconds answer_timeout) {
  auto lock_path = folder / (identifier + ".lock");
  auto socket_path = folder / (identifier + ".sock");
  // O_NOFOLLOW refuses a link placed at the lock path.
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0)
    return std::unexpected(fmt::format("{}: {}", lock_path.string(), errno_text(errno)));
  // LOCK_NB never waits: EWOULDBLOCK means another open file holds the lock, so this process hands
  // over. The lock descriptor is closed first, so a process that hands over keeps nothing open.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(lock_fd);
    if (err != EWOULDBLOCK) return std::unexpected(errno_text(err));
    auto handed = hand_over(socket_path, mine, answer_timeout);
    if (!handed) return std::unexpected(handed.error());
    // A hand-over carries no owner.
    return Claim{Outcome::handed_over, nullptr};
  }
  auto addr = socket_address(socket_path);
  if (!addr) {
    ::close(lock_fd);
    return std::unexpected(fmt::format("socket path too long: {}", socket_path.string()));
  }
  // Whoever held the lock before us is gone; its socket file is stale.
  ::unlink(socket_path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Up to 16 connections can wait in the queue before serve runs or while the accept loop is busy.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(fd, 16) != 0) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    ::close(lock_fd);
    return std::unexpected(fmt::format("{}: {}", socket_path.string(), errno_text(err)));
  }
  return Claim{Outcome::claimed,
               std::shared_ptr<SingleInstance>(new SingleInstance(lock_fd, fd, socket_path))};
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::serve(std::function<void(Handover)> on_handover) {
  // Does nothing when already serving or after release. If the pipe cannot be made, no thread
  // starts and no error is given.
  if (thread_.joinable() || listen_fd_ < 0) return;
  if (::pipe2(wake_fds_, O_CLOEXEC) != 0) return;
  // The thread captures this, so release, which the destructor also calls, joins the thread before
  // the object goes away.
  thread_ = std::thread([this, on_handover = std::move(on_handover)] { accept_loop(on_handover); });
}

void SingleInstance::accept_loop(std::function<void(Handover)> on_handover) {
  // Connections are read side by side, each with its own deadline, so a peer that stalls
  // delays no other hand-over.
  struct Connection {
    int fd;
    Clock::time_point deadline;
    std::string data;
  };
  // Connections beyond 64 open ones are closed as soon as they are accepted.
  constexpr size_t kMaxConnections = 64;
  std::vector<Connection> open;
  // Only the first line is parsed. The callback runs before "ok" is written, so a second start
  // returns only after its hand-over has been handled. A failed parse closes without an answer,
  // and the peer sees end of stream.
  auto finish = [&](size_t i, bool answer) {
    auto& c = open[i];
    auto end = c.data.find('\n');
    auto handover = answer ? parse_handover(c.data.substr(0, end)) : std::nullopt;
    if (handover) {
      on_handover(std::move(*handover));
      write_all(c.fd, "ok\n");
    }
    ::close(c.fd);
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    // Index 0 is the listening socket, index 1 the wake pipe, and open[k] sits at index k + 2 in
    // this round.
    std::vector<pollfd> fds = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    auto wait = Clock::time_point::max();
    for (const auto& c : open) {
      fds.push_back({c.fd, POLLIN, 0});
      wait = std::min(wait, c.deadline);
    }
    // With no connection pending, the loop waits until a new connection arrives or release writes
    // to the wake pipe.
    int timeout = open.empty() ? -1 : remaining_ms(wait);
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    // Newest last: walk backwards so that finishing one leaves the others' places.
    for (size_t i = open.size(); i-- > 0;) {
      auto& c = open[i];
      if (fds[i + 2].revents) {
        char buf[4096];
        ssize_t n = ::read(c.fd, buf, sizeof buf);
        // Connections are nonblocking, so end of stream, an error, or a read with no data all drop
        // the peer unanswered.
        if (n <= 0) {
          finish(i, false);
          // `c` refers into `open`, which finish has just shrunk, so the iteration moves on at
          // once.
          continue;
        }
        c.data.append(buf, static_cast<size_t>(n));
        if (c.data.find('\n') != std::string::npos) {
          finish(i, true);
          continue;
        }
        if (c.data.size() > kMaxHandover) {
          finish(i, false);
          continue;
        }
      }
      // Checked even without new data, so a peer that says nothing is dropped five seconds after
      // it was accepted.
      if (Clock::now() >= c.deadline) finish(i, false);
    }
    // New connections are accepted after the existing ones are handled, because their fds are not
    // part of this round's poll set.
    if (fds[0].revents & POLLIN) {
      int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (conn < 0) continue;
      if (!peer_is_us(conn) || open.size() >= kMaxConnections) {
        ::close(conn);
        continue;
      }
      open.push_back({conn, Clock::now() + std::chrono::seconds(5), {}});
    }
  }
  // Peers still open when the loop ends are closed without an answer.
  for (auto& c : open) ::close(c.fd);
}

// Every descriptor is set to -1 once closed, so repeated calls, including the one from the
// destructor, close nothing twice.
void SingleInstance::release() {
  if (thread_.joinable()) {
    char byte = 1;
    // A single byte makes the thread's poll wake up; whether the write succeeded is not checked.
    ssize_t ignored = ::write(wake_fds_[1], &byte, 1);
    (void)ignored;
    // Joined before the pipe and socket close, because the thread polls them.
    thread_.join();
  }
  for (int& fd : wake_fds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    // Removed while the lock is still held, so a new owner's socket is never the one removed.
    ::unlink(socket_path_.c_str());
  }
  // The lock goes last, after the socket file is removed.
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace brask::shell
