#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brask::runtime_library {

struct LibraryFileError {
  enum class Kind { Io, ChecksumMismatch };
  Kind kind = Kind::Io;
  // Io: the system's text for the error; empty for ChecksumMismatch.
  std::string message;

  bool operator==(const LibraryFileError&) const = default;
};

// A library file bigger than this is refused (`Io`, "File too large"): the copy that is loaded
// is held in memory.
inline constexpr std::size_t kLibraryFileCap = std::size_t{512} << 20;

// Whether the whole file's lower-case hexadecimal SHA-256 is `sha256`. A missing or unreadable
// file (or anything but a regular file) is `Io`, another digest `ChecksumMismatch`.
std::expected<void, LibraryFileError> check_library_file(const std::filesystem::path& file,
                                                         std::string_view sha256);

// A private copy of a library file whose digest matched, in an anonymous memory file sealed
// against every change: what is checked is what is loaded, whatever happens to the file on disk
// afterwards.
class VerifiedLibrary {
 public:
  VerifiedLibrary(VerifiedLibrary&& other) noexcept;
  VerifiedLibrary& operator=(VerifiedLibrary&& other) noexcept;
  VerifiedLibrary(const VerifiedLibrary&) = delete;
  VerifiedLibrary& operator=(const VerifiedLibrary&) = delete;
  ~VerifiedLibrary();

  // The memory file's descriptor (close-on-exec).
  int fd() const { return fd_; }
  // The name the copy was made from, for messages.
  const std::string& name() const { return name_; }

 private:
  friend std::expected<VerifiedLibrary, LibraryFileError> read_verified_library(
      const std::filesystem::path& file, std::string_view sha256);
  VerifiedLibrary(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  int fd_ = -1;
  std::string name_;
};

// Copies the file into memory while computing its digest and keeps the copy when the digest is
// `sha256`; the errors are those of `check_library_file`.
std::expected<VerifiedLibrary, LibraryFileError> read_verified_library(
    const std::filesystem::path& file, std::string_view sha256);

}  // namespace brask::runtime_library
