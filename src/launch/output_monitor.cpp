#include "launch/output_monitor.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <system_error>

#include "launch/log_targets.hpp"
#include "log/log.hpp"
#include "shared/base64.hpp"
#include "shared/child_process.hpp"
#include "shared/text.hpp"
#include "shared/utf8.hpp"

namespace brask::launch {
namespace {

constexpr std::size_t kReadSize = 8192;
// A game that writes without pause still lets the monitor see the launcher's end this often.
constexpr std::size_t kReadsPerRound = 64;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// At most `max_bytes` of the valid UTF-8 `text`, cut before a character that would not fit.
std::string utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

bool unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string percent_encoded(std::string_view text, bool every_byte) {
  std::string out;
  for (unsigned char c : text) {
    if (!every_byte && unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02x}", c);
    }
  }
  return out;
}

std::string hex_of(std::string_view bytes, std::string_view before_each) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{}{:02x}", before_each, c);
  return out;
}

// The characters of the base64 of some text that hold only bits of `secret`, when the secret
// starts `offset` bytes into a group of three: base64 at the text's start, and after a prefix
// such as "name:" in the credentials of a "Basic" header. The characters at either end that
// share bits with the text around it differ from text to text and are left out.
std::string base64_inside(std::string_view secret, std::size_t offset, bool url) {
  std::string bytes(offset, '\0');
  bytes += secret;
  std::string encoded =
      url ? shared::base64url_encode_unpadded(bytes) : shared::base64_encode_unpadded(bytes);
  std::size_t begin = (8 * offset + 5) / 6;
  std::size_t end = 8 * bytes.size() / 6;
  return end > begin ? encoded.substr(begin, end - begin) : std::string();
}

// [begin, end) ranges of a line to mask.
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Where the lower-cased `line` holds `form` whole, ends with its start or begins with its end.
void find_form(std::string_view line, std::string_view form, Ranges& out);

// Where `line` holds any of `forms` (from `secret_forms`), in any ASCII case.
Ranges secret_ranges(std::string_view line, const std::vector<std::string>& forms) {
  Ranges ranges;
  if (forms.empty()) return ranges;
  std::string lower = ascii_lower(line);
  for (const auto& form : forms) find_form(lower, form, ranges);
  return ranges;
}

// `line` with each of `ranges` masked as "******"; ranges that overlap or touch are one mask.
std::string masked(std::string_view line, Ranges ranges) {
  if (ranges.empty()) return std::string(line);
  std::ranges::sort(ranges);
  std::string out;
  std::size_t done = 0;
  bool any = false;
  for (auto [begin, end] : ranges) {
    // A range that touches the last one extends its mask.
    if (any && begin <= done) {
      done = std::max(done, end);
      continue;
    }
    out.append(line.substr(done, begin - done));
    out += "******";
    done = end;
    any = true;
  }
  out.append(line.substr(done));
  return out;
}

// The bytes of a line that are kept, each with its place in the line.
struct Reading {
  std::string text;
  std::vector<std::size_t> at;
};

// The length of the control character at `i` (C0 but tab, DEL, a C1 control as UTF-8), or 0.
std::size_t control_length(std::string_view line, std::size_t i) {
  auto c = static_cast<unsigned char>(line[i]);
  if ((c < 0x20 && c != '\t') || c == 0x7F) return 1;
  // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
  if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
      static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
    return 2;
  }
  return 0;
}

bool in_range(std::string_view line, std::size_t i, unsigned char low, unsigned char high) {
  return i < line.size() && static_cast<unsigned char>(line[i]) >= low &&
         static_cast<unsigned char>(line[i]) <= high;
}

// The length of the terminal's sequence that the control at `i` (of `introducer` bytes)
// begins, as a terminal reads it: a CSI ("ESC [" parameters, intermediates, a final byte: a
// colour, a cursor move), a string (OSC "ESC ]", DCS, SOS, PM, APC up to BEL or ST: a window
// title, a link) or an escape of two bytes or with intermediates ("ESC (" B). `kind` is the
// byte that says which: what follows ESC, or the C1 control's own.
std::size_t sequence_length(std::string_view line, std::size_t i, std::size_t introducer,
                            unsigned char kind) {
  // The CSI and the strings begin with two bytes either way: ESC and the kind, or the C1 control.
  std::size_t j = i + 2;
  if (kind == '[') {
    while (in_range(line, j, 0x30, 0x3F)) ++j;
    while (in_range(line, j, 0x20, 0x2F)) ++j;
    return (in_range(line, j, 0x40, 0x7E) ? j + 1 : j) - i;
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    for (; j < line.size(); ++j) {
      if (line[j] == '\a') return j + 1 - i;
      if (line[j] == '\x1b' && j + 1 < line.size() && line[j + 1] == '\\') return j + 2 - i;
      if (line.substr(j, 2) == "\xC2\x9C") return j + 2 - i;
    }
    return j - i;  // never ended: a terminal shows none of it
  }
  if (introducer == 1 && kind >= 0x20 && kind <= 0x2F) {
    while (in_range(line, j, 0x20, 0x2F)) ++j;  // after the first intermediate, at i + 1
    return (in_range(line, j, 0x30, 0x7E) ? j + 1 : j) - i;
  }
  if (introducer == 1 && kind >= 0x30 && kind <= 0x7E) return 2;
  return introducer;
}

// The C1 controls that begin a sequence as their escapes do, and the byte of that escape.
unsigned char c1_kind(unsigned char second) {
  switch (second) {
    case 0x9B:
      return '[';
    case 0x9D:
      return ']';
    case 0x90:
      return 'P';
    case 0x98:
      return 'X';
    case 0x9E:
      return '^';
    case 0x9F:
      return '_';
    default:
      return 0;
  }
}

// The line with each control character dropped alone.
Reading controls_dropped(std::string_view line) {
  Reading out;
  for (std::size_t i = 0; i < line.size();) {
    if (auto length = control_length(line, i); length > 0) {
      i += length;
      continue;
    }
    out.text.push_back(line[i]);
    out.at.push_back(i++);
  }
  return out;
}

// The line as a terminal shows it: its sequences and other control characters dropped. A
// sequence that would take one of the `kept` bytes (a token found) is dropped only by its
// control characters, and so are the short escapes (ESC and one byte, or with intermediates)
// unless `short_escapes`.
Reading game_text_reading(std::string_view line, const std::vector<bool>& kept,
                          bool short_escapes = true) {
  auto takes_kept = [&kept](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < kept.size(); ++i) {
      if (kept[i]) return true;
    }
    return false;
  };
  Reading out;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t length = control_length(line, i);
    if (length == 0) {
      out.text.push_back(line[i]);
      out.at.push_back(i++);
      continue;
    }
    unsigned char kind = 0;
    if (line[i] == '\x1b' && i + 1 < line.size()) kind = static_cast<unsigned char>(line[i + 1]);
    if (length == 2) kind = c1_kind(static_cast<unsigned char>(line[i + 1]));
    bool short_escape = length == 1 && kind != '[' && kind != ']' && kind != 'P' && kind != 'X' &&
                        kind != '^' && kind != '_';
    if (kind != 0 && (short_escapes || !short_escape)) {
      std::size_t sequence = sequence_length(line, i, length, kind);
      if (!takes_kept(i + length, i + sequence)) length = sequence;
    }
    i += length;
  }
  return out;
}

// The text between the white space at either end of `text`: [begin, end).
std::pair<std::size_t, std::size_t> trimmed(std::string_view text) {
  auto inner = shared::trim_unicode_whitespace(text);
  auto begin = static_cast<std::size_t>(inner.data() - text.data());
  return {begin, begin + inner.size()};
}

// Where a reading of a line, white space trimmed, holds any of `forms`: each as the range of the
// line's bytes from its first to its last (`spans`), and the bytes it is made of (`bytes`).
struct Found {
  Ranges spans;
  std::vector<bool> bytes;
};
void find_in_reading(const Reading& reading, const std::vector<std::string>& forms, Found& out) {
  auto [begin, end] = trimmed(reading.text);
  for (auto [from, to] :
       secret_ranges(std::string_view(reading.text).substr(begin, end - begin), forms)) {
    out.spans.emplace_back(reading.at[begin + from], reading.at[begin + to - 1] + 1);
    for (auto k = begin + from; k < begin + to; ++k) out.bytes[reading.at[k]] = true;
  }
}

void find_form(std::string_view line, std::string_view form, Ranges& out) {
  for (auto at = line.find(form); at != std::string_view::npos; at = line.find(form, at + 1)) {
    out.emplace_back(at, at + form.size());
  }
  if (form.size() <= kMinMaskedPiece) return;
  // The line's end: a start of the form from kMinMaskedPiece bytes on, the longest first.
  std::string_view start = form.substr(0, kMinMaskedPiece);
  std::size_t window = std::min(line.size(), form.size() - 1);
  for (auto at = line.find(start, line.size() - window); at != std::string_view::npos;
       at = line.find(start, at + 1)) {
    if (form.starts_with(line.substr(at))) {
      out.emplace_back(at, line.size());
      break;
    }
  }
  // The line's start: an end of the form from kMinMaskedPiece bytes on, the longest first.
  if (line.size() < kMinMaskedPiece) return;
  std::string_view head = line.substr(0, kMinMaskedPiece);
  for (auto at = form.find(head, 1); at != std::string_view::npos; at = form.find(head, at + 1)) {
    if (line.starts_with(form.substr(at))) {
      out.emplace_back(0, form.size() - at);
      break;
    }
  }
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// One monitor: owns the game's pipe until the game has exited or the launcher ends.
class OutputReader {
 public:
  OutputReader(GameProcess game, std::shared_ptr<SharedLaunchStage> stage, std::string_view secret,
               int stop_fd)
      : game_(game), stage_(std::move(stage)), forms_(secret_forms(secret)), stop_fd_(stop_fd) {}
  OutputReader(const OutputReader&) = delete;
  OutputReader& operator=(const OutputReader&) = delete;
  ~OutputReader() {
    close_fd(game_.output);
    close_fd(pidfd_);
  }

  void run() {
    ::fcntl(game_.output, F_SETFL, O_NONBLOCK);
    // Readable once the game has exited, so that a descendant holding the pipe open is not
    // waited for. Without it the pipe's end says the same.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, game_.pid, 0));
    while (true) {
      std::array<pollfd, 3> fds{};
      nfds_t count = 0;
      fds[count++] = {stop_fd_, POLLIN, 0};
      if (game_.output >= 0) fds[count++] = {game_.output, POLLIN, 0};
      if (pidfd_ >= 0) fds[count++] = {pidfd_, POLLIN, 0};
      if (count == 1) break;  // the output has ended and the exit is waited for below
      if (::poll(fds.data(), count, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // The launcher ends: the game runs on without anyone reading its output.
      if (fds[0].revents != 0) return;
      drain(kReadsPerRound);
      if (pidfd_ >= 0 && (fds[count - 1].revents & POLLIN) != 0) {
        drain(std::numeric_limits<std::size_t>::max());
        finish_output();
        break;
      }
    }
    report_exit();
  }

 private:
  // Reads what the pipe holds now, at most `reads` times; its end (or an error) closes it.
  void drain(std::size_t reads) {
    std::array<char, kReadSize> buffer{};
    for (std::size_t i = 0; i < reads && game_.output >= 0; ++i) {
      ssize_t n = ::read(game_.output, buffer.data(), buffer.size());
      if (n > 0) {
        splitter_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                       [this](std::string_view line) { take_line(line); });
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        finish_output();
      }
    }
  }

  void finish_output() {
    splitter_.finish([this](std::string_view line) { take_line(line); });
    close_fd(game_.output);
  }

  void take_line(std::string_view bytes) {
    // The game's output is outside text in any encoding: what is not UTF-8 is replaced, and
    // the reading goes on, so the game never blocks on a full pipe.
    // The line as a terminal shows it (its colours and titles dropped), with the token
    // masked before anything else sees it: also where control characters inside make it whole
    // only once they are gone (a carriage return, a bell, NULs of UTF-16). The splitter has
    // already cut an overlong line, and the piece of the token before the cut is masked as a
    // cut token.
    auto text = output_text(shared::utf8_lossy(bytes), forms_);
    const std::string& shown = text.shown;
    std::string_view line = text.text;
    log::debug(log_targets::kLaunch, "[{}] {}", game_.pid, shown);
    keep_last(shown);
    auto read = read_output_line(line);
    if (read.lwjgl) {
      log::info(log_targets::kLaunch,
                "Found LWJGL version, the game seems to have started successfully.");
    }
    if (read.stage) stage_->set(*read.stage);
  }

  void keep_last(const std::string& line) {
    if (last_lines_.size() == kExitReportLines) last_lines_.pop_front();
    last_lines_.push_back(utf8_prefix(line, kExitReportLineBytes));
  }

  void report_exit() {
    int status = 0;
    pid_t done = -1;
    do {
      done = ::waitpid(game_.pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    std::string text = "exit status unknown";
    if (done < 0) {
      log::error(log_targets::kLaunch, "Could not get Minecrafr exit code");
    } else {
      text = exit_status_text(status);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        log::info(log_targets::kLaunch, "Minecraft exits with error code {}", text);
      } else {
        log::error(log_targets::kLaunch, "Minecraft exits with error code {}", text);
      }
    }
    stage_->set_game_exit({std::move(text), {last_lines_.begin(), last_lines_.end()}});
  }

  GameProcess game_;
  std::shared_ptr<SharedLaunchStage> stage_;
  std::vector<std::string> forms_;
  int stop_fd_;
  int pidfd_ = -1;
  shared::LineSplitter splitter_{kMaxOutputLine};
  std::deque<std::string> last_lines_;
};

}  // namespace

std::vector<std::string> secret_forms(std::string_view secret) {
  std::vector<std::string> forms;
  if (secret.empty()) return forms;
  auto add = [&forms](std::string form) {
    form = ascii_lower(form);
    if (std::ranges::find(forms, form) == forms.end()) forms.push_back(std::move(form));
  };
  add(std::string(secret));
  add(percent_encoded(secret, false));
  add(percent_encoded(secret, true));
  // The encodings a game or a library may print the token in. A short one would mask any text
  // that happens to look alike, and tells little.
  std::vector<std::string> encoded = {hex_of(secret, ""), hex_of(secret, "\\u00")};
  for (std::size_t offset = 0; offset < 3; ++offset) {
    encoded.push_back(base64_inside(secret, offset, false));
    encoded.push_back(base64_inside(secret, offset, true));
  }
  for (auto& form : encoded) {
    if (form.size() >= kMinMaskedPiece) add(std::move(form));
  }
  return forms;
}

std::string mask_secret(std::string_view line, const std::vector<std::string>& forms) {
  return masked(line, secret_ranges(line, forms));
}

std::string without_controls(std::string_view line) { return game_text_reading(line, {}).text; }

OutputText output_text(std::string_view line, const std::vector<std::string>& forms) {
  OutputText out;
  // Most lines hold no control character, and every reading below is the line itself: read it
  // once.
  bool plain = true;
  for (std::size_t i = 0; i < line.size() && plain; ++i) plain = control_length(line, i) == 0;
  if (plain) {
    auto [begin, end] = trimmed(line);
    out.text = line.substr(begin, end - begin);
    out.shown = mask_secret(out.text, forms);
    return out;
  }
  // The token is looked for in three readings. With each control character dropped alone: a
  // token with a carriage return, a bell or a lone escape inside is whole again there. With the
  // colours and strings dropped whole but the short escapes only by their ESC: one that a colour
  // change splits and a lone escape breaks is. And as the line is shown, every sequence dropped
  // whole. No sequence of the shown text swallows a byte of a token the first two found (the
  // sequence's text stays, masked with the token), so none of the three lets a piece through.
  Found found{{}, std::vector<bool>(line.size())};
  // Without a token (an offline account) there is nothing to look for.
  if (!forms.empty()) {
    find_in_reading(controls_dropped(line), forms, found);
    find_in_reading(game_text_reading(line, {}, false), forms, found);
  }
  auto shown = game_text_reading(line, found.bytes);
  auto [begin, end] = trimmed(shown.text);
  out.text = shown.text.substr(begin, end - begin);
  Ranges ranges = secret_ranges(out.text, forms);
  for (auto [from, to] : found.spans) {
    // The same bytes in the shown text, where all of them are; what lies between them there is
    // masked with them.
    auto first = std::ranges::lower_bound(shown.at, from) - shown.at.begin();
    auto last = std::ranges::lower_bound(shown.at, to) - shown.at.begin();
    auto lo = std::max<std::size_t>(static_cast<std::size_t>(first), begin);
    auto hi = std::min<std::size_t>(static_cast<std::size_t>(last), end);
    if (lo < hi) ranges.emplace_back(lo - begin, hi - begin);
  }
  out.shown = masked(out.text, std::move(ranges));
  return out;
}

OutputLine read_output_line(std::string_view line) {
  OutputLine out;
  if (contains(line, "Setting user:")) out.stage = LaunchJob::LogSettingUser;
  if (contains(ascii_lower(line), "lwjgl version")) {
    out.lwjgl = true;
    out.stage = LaunchJob::LogLwjglVersion;
  }
  if (contains(line, "OpenAL initialized")) out.stage = LaunchJob::LogOpenALLoaded;
  if ((contains(line, "Created") && contains(line, "textures") && contains(line, "-atlas")) ||
      contains(line, "Found animation info")) {
    out.stage = LaunchJob::LogTextureLoaded;
  }
  return out;
}

std::string exit_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return fmt::format("exit code: {}", WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    int sig = WTERMSIG(wait_status);
    const char* name = ::sigabbrev_np(sig);
    std::string out =
        name ? fmt::format("signal: {} (SIG{})", sig, name) : fmt::format("signal: {}", sig);
    if (WCOREDUMP(wait_status)) out += " (core dumped)";
    return out;
  }
  return fmt::format("unrecognised wait status: {} {:#x}", wait_status, wait_status);
}

GameMonitors::GameMonitors() : stop_fd_(::eventfd(0, EFD_CLOEXEC)) {}

GameMonitors::~GameMonitors() {
  if (stop_fd_ >= 0) {
    std::uint64_t one = 1;
    ssize_t written = ::write(stop_fd_, &one, sizeof one);
    (void)written;
  }
  std::lock_guard lock(mutex_);
  for (auto& monitor : monitors_) {
    if (monitor.thread.joinable()) monitor.thread.join();
  }
  close_fd(stop_fd_);
}

void GameMonitors::join_ended() {
  std::erase_if(monitors_, [](Monitor& monitor) {
    if (!monitor.done->load()) return false;
    monitor.thread.join();
    return true;
  });
}

std::expected<void, std::string> GameMonitors::watch(GameProcess game,
                                                     std::shared_ptr<SharedLaunchStage> stage,
                                                     std::string secret) {
  std::lock_guard lock(mutex_);
  join_ended();
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto monitor =
      std::make_shared<OutputReader>(game, std::move(stage), std::move(secret), stop_fd_);
  try {
    std::thread thread([monitor, done] {
      monitor->run();
      done->store(true);
    });
    monitors_.push_back({std::move(thread), std::move(done)});
  } catch (const std::system_error& error) {
    // The pipe closes with the monitor that never ran.
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

}  // namespace brask::launch
