/*
 * Captures log records by adding a sink to the global logger for the capture's lifetime. Readers
 * copy the vectors under the sink's mutex, so they can run while other threads are logging.
 */
#include "support/log_capture.hpp"

namespace brask::testing {

class LogCapture::Sink : public log::Sink {
 public:
  void write(const log::Record& record, const std::string& line) override {
    // Loggers may write from several threads at once, and the same lock keeps records and lines in
    // step.
    std::lock_guard lock(mutex);
    records.push_back(record);
    lines.push_back(line);
  }
  mutable std::mutex mutex;
  std::vector<log::Record> records;
  std::vector<std::string> lines;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) {
  log::Logger::global().add_sink(sink_);
}

LogCapture::~LogCapture() { log::Logger::global().remove_sink(sink_); }

std::vector<log::Record> LogCapture::records() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->records;
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->lines;
}

size_t LogCapture::count(log::Level level, const std::string& target,
                         const std::string& message) const {
  size_t n = 0;
  // Works on a copy, so the lock is not held while comparing.
  for (const auto& r : records()) {
    if (r.level == level && r.target == target && r.message == message) ++n;
  }
  return n;
}

}  // namespace brask::testing
