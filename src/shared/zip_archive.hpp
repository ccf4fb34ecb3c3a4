#pragma once

// A zip archive (jars, natives, packs) read with libzip, over a regular file or over bytes held
// in memory. The central directory is read once, when the archive is opened. Entries are read
// whole, each up to a cap its caller names, so an archive can never make the launcher hold more
// than it asked for; entry names are as stored and are never paths by themselves.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace brask::shared {

struct ZipOpenError {
  enum class Kind {
    Io,            // the file cannot be opened or read
    NotAnArchive,  // no zip directory (missing, truncated, inconsistent), or not a regular file
  };
  Kind kind = Kind::NotAnArchive;
  std::error_code code;  // Io
  std::string message;
};

struct ZipReadError {
  enum class Kind {
    TooLarge,     // the entry inflates to more than the caller's cap
    Unsupported,  // a compression method other than stored or deflate, or an encrypted entry
    Damaged,      // a read error, a CRC-32 mismatch, or more or fewer bytes than the directory says
  };
  Kind kind = Kind::Damaged;
  std::string message;
};

// What the directory says of an entry.
struct ZipEntryInfo {
  std::uint64_t size = 0;  // inflated, as claimed
  bool directory = false;  // the name ends in "/" or "\"
  bool symlink = false;    // made on a Unix system with the mode of a symbolic link
};

class ZipArchive {
 public:
  // Opens a regular file; anything else (a folder, a pipe) is `NotAnArchive`, without waiting.
  static std::expected<ZipArchive, ZipOpenError> open_file(const std::filesystem::path& path);
  // Opens bytes held in memory, which the archive keeps; nothing when they are no zip archive.
  static std::optional<ZipArchive> open_bytes(std::string bytes);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  std::size_t entry_count() const;
  // The entry's name as stored (names not flagged as UTF-8 and not valid UTF-8 are read as code
  // page 437).
  std::string_view entry_name(std::size_t index) const;
  // The entry of exactly this name, compared byte for byte; of several, the last.
  std::optional<std::size_t> find(std::string_view name) const;

  std::expected<ZipEntryInfo, ZipReadError> entry_info(std::size_t index) const;

  // The entry's bytes, stored or deflated, whole and with a matching CRC-32. One that claims or
  // turns out to inflate to more than `cap` bytes is refused without being held.
  std::expected<std::string, ZipReadError> read(std::size_t index, std::uint64_t cap) const;

 private:
  struct Impl;
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brask::shared
