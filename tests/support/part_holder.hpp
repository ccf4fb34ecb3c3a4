#pragma once

// Another launcher process writing a download's "<file>.part": its own open file of the name,
// under the `flock` every launcher takes before it writes there. A process stopped with Ctrl-Z
// keeps it as it is.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <utility>

namespace brask::testing {

class PartHolder {
 public:
  // Opens (making it and its folders when missing) and locks `part`.
  explicit PartHolder(std::filesystem::path part) : part_(std::move(part)) {
    std::error_code ec;
    std::filesystem::create_directories(part_.parent_path(), ec);
    fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~PartHolder() { let_go(); }
  PartHolder(const PartHolder&) = delete;
  PartHolder& operator=(const PartHolder&) = delete;

  bool held() const { return held_; }
  // One more byte, as a transfer that is moving writes.
  bool grow() { return ::write(fd_, "x", 1) == 1; }
  // `body` renamed over `file` while held, as a finished download is.
  bool put_in_place(const std::filesystem::path& file, std::string_view body) {
    bool done = ::ftruncate(fd_, 0) == 0 &&
                ::pwrite(fd_, body.data(), body.size(), 0) == static_cast<ssize_t>(body.size()) &&
                ::rename(part_.c_str(), file.c_str()) == 0;
    let_go();
    return done;
  }
  // Removed while held, as an abandoned download is.
  void give_up() {
    ::unlink(part_.c_str());
    let_go();
  }
  // Closed and left where it is, as by a process that was killed.
  void let_go() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  std::filesystem::path part_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace brask::testing
