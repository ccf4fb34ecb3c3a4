/*
 * Produces a zip archive as one byte string. For each entry in the order added, a local header and
 * its payload go to the output, while the matching central directory record is gathered in a
 * separate string. The directory and the end record are appended last. The optional fields of an
 * entry replace only the values written into the headers, never how the payload itself is made.
 * `write` stores the same bytes in a file.
 */
#include "support/jar_builder.hpp"

#include <libdeflate.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace brask::testing {
namespace {

// Zip fields are little-endian, so put16 of 0x0314 appends 0x14 and then 0x03.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}

// The low half goes first, so 0x04034b50 becomes the bytes 50 4b 03 04.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// Compresses at level 6 into a buffer sized by libdeflate's worst-case bound, then trims it to the
// n bytes written. A result of zero means the output did not fit, and that case is thrown.
std::string deflate(const std::string& data) {
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(6), &libdeflate_free_compressor);
  std::string out(libdeflate_deflate_compress_bound(compressor.get(), data.size()), '\0');
  size_t n = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data(),
                                         out.size());
  if (n == 0) throw std::runtime_error("deflate failed");
  out.resize(n);
  return out;
}

}  // namespace

JarBuilder& JarBuilder::add(std::string name, std::string data, ZipMethod method) {
  return add(JarEntry{std::move(name), std::move(data), method});
}

JarBuilder& JarBuilder::add(JarEntry entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

std::string JarBuilder::bytes() const {
  std::string out;
  std::string directory;
  // A DOS date packs the day in bits 0–4, the month in bits 5–8 and the years since 1980 above
  // them, so (1 << 5) | 1 is day 1, month 1, year 0.
  constexpr std::uint32_t kDosTime = 0, kDosDate = (1 << 5) | 1;  // 1980-01-01
  for (const auto& e : entries_) {
    bool deflated = e.method == ZipMethod::Deflated;
    std::string payload = deflated ? deflate(e.data) : e.data;
    // The CRC is always computed over the uncompressed data, even for stored entries. Without an
    // override, the method code is the one that matches how the payload was made.
    std::uint32_t method = e.method_code.value_or(deflated ? 8 : 0);
    std::uint32_t crc = e.crc32.value_or(libdeflate_crc32(0, e.data.data(), e.data.size()));
    auto size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
    std::uint32_t flags = e.encrypted ? 1 : 0;
    // The offset is taken before the local header is appended, so the directory record points at
    // the header's first byte.
    auto offset = static_cast<std::uint32_t>(out.size());

    // The local header holds: version needed 2.0, flags (bit 0 marks encryption), method, time,
    // date, CRC, the real payload size, then the claimed uncompressed size, the name length and an
    // empty extra field.
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, flags);
    put16(out, method);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(payload.size()));
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += payload;

    // The directory record repeats those fields and is gathered separately, so it lands after
    // every entry's data.
    put32(directory, 0x02014b50);
    put16(directory, e.unix_mode ? (3 << 8) | 20 : 20);  // made by: Unix, or MS-DOS
    put16(directory, 20);
    put16(directory, flags);
    put16(directory, method);
    put16(directory, kDosTime);
    put16(directory, kDosDate);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(payload.size()));
    put32(directory, size);
    put16(directory, static_cast<std::uint32_t>(e.name.size()));
    put16(directory, 0);                              // extra field
    put16(directory, 0);                              // comment
    put16(directory, 0);                              // disk
    put16(directory, 0);                              // internal attributes
    // The Unix mode sits in the high 16 bits; for example, 0120777 becomes 0xA1FF0000.
    put32(directory, e.unix_mode.value_or(0) << 16);  // external attributes
    put32(directory, offset);
    directory += e.name;
  }
  // The directory starts right after the last payload. The end record then gives disk numbers 0,
  // the entry count twice (this disk and total), the directory's size and offset, and an empty
  // comment.
  auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries_.size()));
  put16(out, static_cast<std::uint32_t>(entries_.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

std::filesystem::path JarBuilder::write(const std::filesystem::path& path) const {
  // Truncating replaces any older file. The stream state is checked once after writing, which also
  // catches a file that could not be opened.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::string data = bytes();
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
  return path;
}

std::string tiny_png() {
  // The length is given explicitly because the bytes contain zeros that would end a plain C
  // string.
  return std::string(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
}

}  // namespace brask::testing
