#pragma once

#include <sys/types.h>

#include <string>

namespace brask::testing {

// A virtual X display for tests of the window: Xvfb on a display number it picks itself
// (-displayfd), stopped with the object.
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool running() const { return !display_.empty(); }
  // ":N"
  const std::string& display() const { return display_; }
  // Why it is not running.
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace brask::testing
