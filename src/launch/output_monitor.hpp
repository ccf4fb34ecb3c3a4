#pragma once

// The game's output monitor: a thread per started game that drains the game's output pipe for
// as long as the game runs, copies every line into the log (the access token masked), moves the
// launch's stage at the four start-up milestones the game prints, and reaps the game once it
// has exited. The games outlive their launch tasks; only the launcher's own end stops the
// monitors, and then the games run on without them.

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "launch/launch_stage.hpp"

namespace brask::launch {

// What one line of the game's output (white space trimmed) says: the stage it moves the launch
// to, when it is a milestone (of several in one line the last listed wins: "Setting user:",
// "lwjgl version" in any case, "OpenAL initialized", a texture atlas created or animation info
// found), and whether it names the LWJGL version (the sign that the game has started).
struct OutputLine {
  std::optional<LaunchJob> stage;
  bool lwjgl = false;
};
OutputLine read_output_line(std::string_view line);

// How the game ended, as a wait status reads: "exit code: 1", "signal: 9 (SIGKILL)".
std::string exit_status_text(int wait_status);

// The forms the access token may take in the game's output, lower-cased for a comparison in any
// ASCII case: as it is, percent-encoded as a URL's parameter is, every byte percent-encoded, and
// of at least `kMinMaskedPiece` bytes: hexadecimal, every byte as a JSON "\u00XX" escape, and
// base64 and base64url at each of the three places a text may start inside a group of three
// bytes (so also inside the base64 of "name:token", a "Basic" header's credentials), each
// without the characters at its ends that share bits with what is around it.
std::vector<std::string> secret_forms(std::string_view secret);

// The shortest piece of a form masked where a line begins with its end or ends with its start
// (the token cut by a line break, or by the cut of an overlong line): shorter ones tell little
// and would mask too often.
inline constexpr std::size_t kMinMaskedPiece = 8;

// `line` with each of `forms` (from `secret_forms`) masked as "******" wherever it stands in any
// ASCII case, and with a piece of at least `kMinMaskedPiece` bytes that ends a form at the
// line's start, or begins one at its end.
std::string mask_secret(std::string_view line, const std::vector<std::string>& forms);

// A line of the game's output as a terminal shows it: the terminal's sequences dropped whole
// (CSI "ESC [ ... final" as a colour change, a string "ESC ] ... BEL or ST" as a window title,
// DCS, SOS, PM and APC alike, and the escapes of two bytes or with intermediates), each in its
// C1 form too, and the other control characters (C0 but tab, DEL, C1) dropped.
std::string without_controls(std::string_view line);

// A line of the game's output as it is logged and kept for the page.
struct OutputText {
  // The line as shown (`without_controls`, but the text of a sequence that would swallow a byte
  // of the token stays; see below), white space trimmed: what the milestones are read in.
  std::string text;
  std::string shown;  // `text` with the token masked
};
// The token is masked wherever a reading finds it: the line as a terminal shows it; the line with
// each control character dropped alone (a token with a carriage return, a bell or a lone escape
// inside, or NULs of UTF-16); and the line with the colours and strings dropped whole but the
// short escapes only by their ESC (a token a colour splits and a lone escape breaks). No
// sequence of the shown text swallows a byte of a token the last two found.
OutputText output_text(std::string_view line, const std::vector<std::string>& forms);

// Lines longer than this are cut in the log (the rest is read and dropped).
inline constexpr std::size_t kMaxOutputLine = 64 << 10;
// The game's last lines kept for the report of a game that ends before it has started.
inline constexpr std::size_t kExitReportLines = 30;
// Each of those lines is cut to this many bytes (at a character's start).
inline constexpr std::size_t kExitReportLineBytes = 1024;

// A started game: its process and the read end of the pipe that carries both its outputs,
// which the monitor takes over.
struct GameProcess {
  int pid = -1;
  int output = -1;
};

class GameMonitors {
 public:
  GameMonitors();
  // Stops every monitor: each closes its pipe and leaves its game running unreaped.
  ~GameMonitors();
  GameMonitors(const GameMonitors&) = delete;
  GameMonitors& operator=(const GameMonitors&) = delete;

  // Starts the monitor of `game` on a thread of its own; every occurrence of `secret` (when not
  // empty) is masked in the lines it logs. Once the game has exited and its output is read, the
  // monitor notes the exit with the last lines in `stage`. Fails (closing the pipe) when no
  // thread can be made.
  std::expected<void, std::string> watch(GameProcess game, std::shared_ptr<SharedLaunchStage> stage,
                                         std::string secret);

 private:
  struct Monitor {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void join_ended();

  std::mutex mutex_;
  std::vector<Monitor> monitors_;
  int stop_fd_ = -1;  // readable once the monitors must stop
};

}  // namespace brask::launch
