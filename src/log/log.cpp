#include "log/log.hpp"

#include <algorithm>
#include <ctime>
#include <system_error>

#include "log/stdout.hpp"
#include "shared/enum_names.hpp"

namespace brask::log {
namespace {

std::tm utc(std::chrono::system_clock::time_point time) {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

}  // namespace

namespace {

constexpr auto kLevels = shared::enum_names<Level>({
    {Level::Trace, "TRACE"},
    {Level::Debug, "DEBUG"},
    {Level::Info, "INFO"},
    {Level::Warn, "WARN"},
    {Level::Error, "ERROR"},
});

}  // namespace

std::string_view level_name(Level level) { return kLevels.text(level); }

std::string safe_log_text(std::string_view text, size_t max_bytes) {
  size_t cut = text.size() > max_bytes ? text.size() - max_bytes : 0;
  if (cut > 0) {
    text = text.substr(0, max_bytes);
    // Not in the middle of a UTF-8 sequence.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
      text.remove_suffix(1);
      ++cut;
    }
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) {
      text.remove_suffix(1);
      ++cut;
    }
  }
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u == '\n') {
      out += "\\n";
    } else if (u == '\r') {
      out += "\\r";
    } else if ((u < 0x20 && u != '\t') || u == 0x7F) {
      out += fmt::format("\\u{:04x}", u);
    } else {
      out.push_back(c);
    }
  }
  if (cut > 0) out += fmt::format(" [{} bytes cut]", cut);
  return out;
}

std::string format_line(const Record& record) {
  std::tm tm = utc(record.time);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, record.target,
                     level_name(record.level), record.message);
}

Logger& Logger::global() {
  static Logger logger;
  return logger;
}

void Logger::add_sink(std::shared_ptr<Sink> sink) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::move(sink));
}

void Logger::remove_sink(const std::shared_ptr<Sink>& sink) {
  std::lock_guard lock(mutex_);
  std::erase(sinks_, sink);
}

void Logger::set_clock(Clock clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

void Logger::log(Level level, std::string_view target, std::string message) {
  if (level < Level::Debug) return;
  std::vector<std::shared_ptr<Sink>> sinks;
  Record record;
  {
    std::lock_guard lock(mutex_);
    if (sinks_.empty()) return;
    sinks = sinks_;
    record.time = clock_ ? clock_() : std::chrono::system_clock::now();
  }
  record.level = level;
  // One record is one line of every output: a text of the page, a server or the game can
  // neither start a line of its own (a forged protocol answer) nor fill the log.
  record.target = safe_log_text(target, kMaxTargetBytes);
  record.message = safe_log_text(message, kMaxMessageBytes);
  std::string line = format_line(record);
  for (auto& sink : sinks) sink->write(record, line);
}

void StdoutSink::write(const Record&, const std::string& line) { write_stdout_line(line); }

FileSink::FileSink(std::filesystem::path folder, std::string package, Clock clock,
                   std::uintmax_t max_bytes, size_t keep)
    : folder_(std::move(folder)),
      package_(std::move(package)),
      current_(folder_ / (package_ + ".log")),
      clock_(std::move(clock)),
      max_bytes_(max_bytes),
      keep_(keep) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  open_current();
  if (size_ >= max_bytes_) rotate();
  prune(keep_);
}

FileSink::~FileSink() {
  if (file_) std::fclose(file_);
}

void FileSink::open_current() {
  file_ = std::fopen(current_.c_str(), "ab");
  std::error_code ec;
  auto size = std::filesystem::file_size(current_, ec);
  size_ = ec ? 0 : size;
}

void FileSink::write(const Record&, const std::string& line) {
  std::lock_guard lock(mutex_);
  std::uintmax_t bytes = line.size() + 1;
  if (size_ > 0 && size_ + bytes > max_bytes_) rotate();
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
  size_ += bytes;
}

void FileSink::rotate() {
  prune(keep_ > 0 ? keep_ - 1 : 0);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::tm tm = utc(clock_ ? clock_() : std::chrono::system_clock::now());
  auto dated = folder_ / fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", package_,
                                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                     tm.tm_min, tm.tm_sec);
  std::error_code ec;
  if (std::filesystem::exists(dated, ec)) {
    auto bak = dated;
    bak += ".bak";
    std::filesystem::rename(dated, bak, ec);
  }
  std::filesystem::rename(current_, dated, ec);
  open_current();
}

void FileSink::prune(size_t keep) {
  std::vector<std::string> names;
  std::error_code ec;
  std::string prefix = package_ + "_";
  for (auto it = std::filesystem::directory_iterator(folder_, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() >= prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".log")) {
      names.push_back(std::move(name));
    }
  }
  // Sorting by the middle text sorts by the date and time it holds.
  std::sort(names.begin(), names.end());
  for (size_t i = 0; names.size() - i > keep; ++i) {
    std::filesystem::remove(folder_ / names[i], ec);
  }
}

}  // namespace brask::log
