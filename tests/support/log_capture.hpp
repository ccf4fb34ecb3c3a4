#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/log.hpp"

namespace brask::testing {

// Collects the records logged while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();

  std::vector<log::Record> records() const;
  // The formatted lines, without line ends.
  std::vector<std::string> lines() const;
  // How many records of this level and target carry exactly this message.
  size_t count(log::Level level, const std::string& target, const std::string& message) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace brask::testing
