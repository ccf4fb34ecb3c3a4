#include "shared/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "shared/uuid.hpp"

namespace brask::shared {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::expected<void, std::error_code> atomic_write(const std::filesystem::path& path,
                                                  std::string_view bytes,
                                                  std::filesystem::perms mode) {
  auto tmp = path;
  tmp += ".tmp-" + random_uuid_v4().substr(0, 8);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(last_error());
  auto fail = [&](std::error_code ec) -> std::expected<void, std::error_code> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  };
  // The umask may have narrowed the mode; secrets need exactly what was asked.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(last_error());
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(last_error());
  if (::close(fd) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  return {};
}

std::expected<std::filesystem::path, std::error_code> move_aside_corrupt(
    const std::filesystem::path& path, long long unix_seconds) {
  auto target = path;
  target += fmt::format(".corrupt-{}", unix_seconds);
  // Two failures within one second must not overwrite the first copy.
  for (int n = 1; std::filesystem::exists(target); ++n) {
    target = path;
    target += fmt::format(".corrupt-{}-{}", unix_seconds, n);
  }
  std::error_code ec;
  std::filesystem::rename(path, target, ec);
  if (ec) return std::unexpected(ec);
  return target;
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return fmt::format("{} (os error {})", ec.message(), ec.value());
  }
  return ec.message();
}

}  // namespace brask::shared
