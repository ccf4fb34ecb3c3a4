#pragma once

// A mod file opened as a zip archive, over the file itself or over bytes held in memory (a jar
// inside a jar), with the entry reads every metadata reader shares. The central directory is read
// once, when the archive is opened.
//
// Everything read is held whole in memory, so every read is capped: a metadata text, an icon and
// a nested jar each have a most they may inflate to, one file with all the jars inside it has a
// total, and jars are followed at most a fixed number of levels deep. An entry beyond a cap reads
// as missing, and a warning names it. Entry names are only ever compared, byte for byte; nothing
// is extracted.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "content/content_error.hpp"

namespace brask::content {

struct ArchiveLimits {
  std::uint64_t metadata_entry = std::uint64_t{1} << 20;
  std::uint64_t icon = std::uint64_t{8} << 20;
  std::uint64_t nested_jar = std::uint64_t{64} << 20;
  // Levels of jars inside the file's own jar: 1 for a jar inside it, 2 for a jar inside that.
  int nesting_depth = 8;
  // Everything one file may inflate to, its nested jars and all they hold included.
  std::uint64_t total_inflated = std::uint64_t{256} << 20;
};

// What an entry is read as; each use has its own cap.
enum class EntryUse { Metadata, Icon, NestedJar };

class ModArchive {
 public:
  // Opens a file: `Io` when it cannot be opened, `NotAModFile` when it is no zip archive (its
  // directory is missing, truncated or inconsistent, or it is not a regular file).
  static std::expected<ModArchive, ContentError> open_file(const std::filesystem::path& path,
                                                           const ArchiveLimits& limits = {});
  // Opens bytes held in memory as an archive of its own; nothing when they are no zip archive.
  static std::optional<ModArchive> open_bytes(std::string bytes, const ArchiveLimits& limits = {});

  ModArchive(ModArchive&&) noexcept;
  ModArchive& operator=(ModArchive&&) noexcept;
  ~ModArchive();

  std::size_t entry_count() const;
  // The entry's name as stored (names not flagged as UTF-8 and not valid UTF-8 are read as
  // code page 437).
  std::string_view entry_name(std::size_t index) const;
  // The entry of exactly this name; of several, the last.
  std::optional<std::size_t> find(std::string_view name) const;

  // The entry's bytes, stored or deflated, whole and with a matching CRC-32; nothing for any
  // other compression method, an encrypted entry, a read error, a mismatch or a cap.
  std::optional<std::string> read(std::size_t index, EntryUse use) const;
  std::optional<std::string> read(std::string_view name, EntryUse use) const;

  // The named entry opened as an archive one level deeper, sharing this file's caps; nothing when
  // it cannot be read, is no archive or lies too deep.
  std::optional<ModArchive> open_nested(std::string_view name) const;

  // How many jars enclose this one (0 for the file itself).
  int depth() const;
  // The file's path, followed by "!/" and the entry name of each nested jar (for log lines).
  const std::string& label() const;

 private:
  struct Impl;
  explicit ModArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The named entry as strict UTF-8 text; nothing when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_jar_entry_to_string(const ModArchive& archive,
                                                    std::string_view name);

// The named entry opened as an archive in memory (`ModArchive::open_nested`).
std::optional<ModArchive> open_embedded_jar(const ModArchive& archive, std::string_view name);

// The named entry as "data:image/png;base64," followed by its bytes in unpadded base64, whatever
// the picture's format; nothing when it is missing or unreadable (the empty name included).
std::optional<std::string> read_jar_icon_data_url(const ModArchive& archive, std::string_view path);

// The text without the U+FEFF characters at its start.
std::string_view strip_leading_byte_order_marks(std::string_view text);

// A metadata text as the JSON readers take it: the U+FEFF characters at its start dropped, and
// every line feed and carriage return removed, inside strings too, so that raw line breaks in
// hand-written values do not break the parse.
std::string clean_metadata_text(std::string_view text);

}  // namespace brask::content
