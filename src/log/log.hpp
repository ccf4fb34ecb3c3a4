#pragma once

#include <fmt/format.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brask::log {

enum class Level { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5, kCount, kFirst = Trace };

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Record {
  std::chrono::system_clock::time_point time;
  Level level;
  std::string target;
  std::string message;
};

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in UTC, without the line end.
std::string format_line(const Record& record);

// A text as a log record carries it: line ends as \n and \r, other control characters as
// \u00XX, and at most `max_bytes` of it, followed by " [N bytes cut]" when longer.
std::string safe_log_text(std::string_view text, size_t max_bytes);
inline constexpr size_t kMaxMessageBytes = 64 << 10;
inline constexpr size_t kMaxTargetBytes = 256;

// One output of the logger. Each output serialises its own writes.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Record& record, const std::string& line) = 0;
};

// The process-wide logger: records at Debug and above pass to every output.
class Logger {
 public:
  static Logger& global();

  void add_sink(std::shared_ptr<Sink> sink);
  void remove_sink(const std::shared_ptr<Sink>& sink);
  void set_clock(Clock clock);
  void log(Level level, std::string_view target, std::string message);

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Sink>> sinks_;
  Clock clock_;
};

// Standard output, one line per record.
class StdoutSink : public Sink {
 public:
  void write(const Record& record, const std::string& line) override;
};

// The log file "<package>.log" in a folder, rotated before a record would take it past
// `max_bytes`; at most `keep` older files "<package>_<YYYY-MM-DD_HH-MM-SS>.log" are kept. Log
// files hold what the launcher and the game said, so they are the owner's alone (mode 0600).
// Only bytes that reached the file count towards its size, so a full disk neither rotates nor
// prunes, and no rotation starts on a disk without room for the record; an empty file is never
// rotated, and no rotation takes the name of a file already there (a second one of the same
// second is "<...SS>_001.log" and so on). The log file is a plain file with one name: a link of
// either kind at its name is removed, never written through, and anything else is kept aside as
// "<package>.log.corrupt-<unix seconds>". A file that cannot be made is tried again at each
// later record.
class FileSink : public Sink {
 public:
  // Writes bytes as write(2) does; tests put a failing disk in its place.
  using Writer = std::function<ssize_t(int fd, const char* data, size_t size)>;
  // Opens the log file as open(2) does; tests put a disk without free inodes in its place.
  using Opener = std::function<int(const char* path, int flags, mode_t mode)>;

  FileSink(std::filesystem::path folder, std::string package, Clock clock,
           std::uintmax_t max_bytes = 50'000, size_t keep = 10, Writer writer = nullptr,
           Opener opener = nullptr);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  void write(const Record& record, const std::string& line) override;
  const std::filesystem::path& current_file() const { return current_; }

 private:
  // Opens "<package>.log" as a plain file with one name, putting whatever else stands there out
  // of the way first; leaves `fd_` closed when it cannot.
  void open_current();
  int open_file(int flags) const;
  // Removes the name when it is a link of either kind, keeps anything else as
  // "<name>.corrupt-<unix seconds>"; false when the name stays.
  bool set_aside_current(mode_t mode, nlink_t links);
  void close_current();
  // Writes one line, rotating first when it would take the file past the limit.
  void append(const std::string& line);
  // Whether the log's disk has room for `bytes` more.
  bool room_for(std::uintmax_t bytes) const;
  // Moves the current file aside for a record of `bytes`, unless the disk has no room for it.
  void rotate(std::uintmax_t bytes);
  void prune(size_t keep);

  std::mutex mutex_;
  std::filesystem::path folder_;
  std::string package_;
  std::filesystem::path current_;
  Clock clock_;
  std::uintmax_t max_bytes_;
  size_t keep_;
  Writer writer_;
  Opener opener_;
  int fd_ = -1;
  std::uintmax_t size_ = 0;
  // The file ends inside a line (a write cut short): the next record starts a line of its own.
  bool mid_line_ = false;
  // Said in the log before the next record: what stood at the log file's name and was put out
  // of the way (the sink cannot log through the logger, which holds it).
  std::string note_;
};

// Hands each record to a callback (the web view's "log://log" event).
class CallbackSink : public Sink {
 public:
  using Callback = std::function<void(const Record&, const std::string&)>;
  explicit CallbackSink(Callback callback) : callback_(std::move(callback)) {}
  void write(const Record& record, const std::string& line) override { callback_(record, line); }

 private:
  Callback callback_;
};

inline void write(Level level, std::string_view target, std::string message) {
  Logger::global().log(level, target, std::move(message));
}

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace brask::log
