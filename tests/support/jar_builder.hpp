#pragma once

// Builds zip archives (jars) in memory with chosen entries, stored or deflated, and on request
// with the faults a reader must survive: an unknown compression method, the encryption flag, a
// wrong CRC-32, or a directory that claims another size than the data inflates to; entries may
// carry a Unix file mode (links).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brask::testing {

enum class ZipMethod { Stored, Deflated };

struct JarEntry {
  JarEntry(std::string name, std::string data, ZipMethod method = ZipMethod::Deflated)
      : name(std::move(name)), data(std::move(data)), method(method) {}

  std::string name;
  std::string data;
  ZipMethod method = ZipMethod::Deflated;
  // Written in place of the true method number (8 for deflate, 0 for stored).
  std::optional<std::uint16_t> method_code;
  bool encrypted = false;
  std::optional<std::uint32_t> crc32;
  // The uncompressed size the headers claim.
  std::optional<std::uint32_t> declared_size;
  // Written as made on a Unix system with this file mode (0120777 for a symbolic link, whose
  // data is then its target).
  std::optional<std::uint32_t> unix_mode;
};

class JarBuilder {
 public:
  JarBuilder& add(std::string name, std::string data, ZipMethod method = ZipMethod::Deflated);
  JarBuilder& add(JarEntry entry);

  // The whole archive: local headers and data in the order added, then the central directory.
  std::string bytes() const;
  // Writes the archive to `path` and returns `path`.
  std::filesystem::path write(const std::filesystem::path& path) const;

 private:
  std::vector<JarEntry> entries_;
};

// Bytes of a small PNG picture (its signature and header chunk), for icon entries.
std::string tiny_png();

}  // namespace brask::testing
