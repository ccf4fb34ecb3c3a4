/*
 * Reads one chunk's compressed payload from a region file and decompresses it; load_chunk then
 * decodes the result into a Chunk. The file is opened and checked to be a regular file at least as
 * long as the 8192-byte header. It is then read with pread in three steps: the 4-byte location
 * entry of the chunk's slot, the 5-byte chunk header at its sector offset, and the payload.
 * Scratch strings are thread_local and trimmed after each chunk, so concurrent loads on different
 * threads share no buffer.
 */
#include "worldmap/region.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "worldmap/decompress.hpp"

namespace brask::worldmap {
namespace {

constexpr std::uint64_t kSector = 4096;
constexpr std::uint64_t kHeaderBytes = 8192;
// Scratch buffers a thread keeps between chunks; one that grew past this for a large chunk is
// given back, so that the blocking pool's threads do not each keep the largest chunk they saw.
constexpr std::size_t kKeptScratch = 4u << 20;

WorldMapError errno_error() {
  return WorldMapError::io(std::error_code(errno, std::generic_category()));
}

class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly `n` bytes at `offset` into `out`.
std::expected<void, WorldMapError> read_at(int fd, std::uint64_t offset, std::size_t n,
                                           std::string& out) {
  bool failed = false, short_read = false;
  // Returning done shrinks out to the bytes actually read when a read fails or the file ends
  // early.
  out.resize_and_overwrite(n, [&](char* data, std::size_t) {
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd, data + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failed = true;
        break;
      }
      if (got == 0) {
        short_read = true;
        break;
      }
      done += static_cast<std::size_t>(got);
    }
    return done;
  });
  if (failed) return std::unexpected(errno_error());
  if (short_read) {
    return std::unexpected(WorldMapError{WorldMapError::Kind::Io, "unexpected end of file"});
  }
  return {};
}

// Unsigned big-endian value of bytes[at, at + size): 00 00 02 gives 2, which places a chunk at
// byte 8192.
std::uint32_t be(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

void trim_scratch(std::string& buffer) {
  // Swapping with an empty string frees the buffer; clear alone would keep its capacity.
  if (buffer.capacity() > kKeptScratch) std::string().swap(buffer);
}

}  // namespace

std::string region_file_name(std::int32_t rx, std::int32_t rz) {
  return fmt::format("r.{}.{}.mca", rx, rz);
}

std::expected<bool, WorldMapError> read_chunk_document(const std::filesystem::path& region_folder,
                                                       std::int32_t cx, std::int32_t cz,
                                                       std::string& out) {
  std::filesystem::path path = region_folder / region_file_name(region_of(cx), region_of(cz));
  // Without blocking: a pipe in a region file's place must not hold the map.
  File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.fd() < 0) {
    // A missing region file means the chunk is absent, not an error.
    if (errno == ENOENT) return false;
    return std::unexpected(errno_error());
  }
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return std::unexpected(errno_error());
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(WorldMapError::io(std::make_error_code(std::errc::invalid_argument)));
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size < kHeaderBytes) return false;

  // Reused by every call on this thread, so its capacity carries over between chunks.
  thread_local std::string bytes;
  int slot = region_slot_of(cx, cz);
  if (auto ok = read_at(file.fd(), 4 * static_cast<std::uint64_t>(slot), 4, bytes); !ok) {
    return std::unexpected(ok.error());
  }
  // Only the three offset bytes are read. The fourth, the sector count, is never checked, and
  // offset 0 marks an empty slot.
  std::uint64_t offset = be(bytes, 0, 3);
  if (offset == 0) return false;
  // Checks only that the 5-byte header lies inside the file; a payload running past the end fails
  // later as a short read.
  if (offset * kSector + 5 > size) {
    return std::unexpected(WorldMapError{WorldMapError::Kind::Region,
                                         fmt::format("chunk {},{} offset out of bounds", cx, cz)});
  }
  if (auto ok = read_at(file.fd(), offset * kSector, 5, bytes); !ok) {
    return std::unexpected(ok.error());
  }
  std::uint32_t length = be(bytes, 0, 4);
  auto kind = static_cast<std::uint8_t>(bytes[4]);
  if (kind < 1 || kind > 4) {
    return std::unexpected(WorldMapError{WorldMapError::Kind::Region,
                                         fmt::format("unknown compression type {}", kind)});
  }
  // The bound keeps a corrupt length from forcing a huge allocation.
  if (length < 1 || length > kMaxChunkLength) {
    return std::unexpected(
        WorldMapError{WorldMapError::Kind::Region,
                      fmt::format("chunk {},{} has invalid length {}", cx, cz, length)});
  }
  // The length counts the compression byte too, so the payload is length - 1 bytes; a length of 1
  // reads none.
  if (auto ok = read_at(file.fd(), offset * kSector + 5, length - 1, bytes); !ok) {
    return std::unexpected(ok.error());
  }
  auto inflated = decompress_chunk(kind, bytes, out);
  // Trimmed before the error check, so a large buffer is released on failure too.
  trim_scratch(bytes);
  if (!inflated) return std::unexpected(inflated.error());
  return true;
}

std::expected<std::optional<Chunk>, WorldMapError> load_chunk(
    const std::filesystem::path& region_folder, std::int32_t cx, std::int32_t cz,
    std::int32_t world_data_version) {
  // Receives the decompressed document; thread_local like bytes, and trimmed on every path.
  thread_local std::string document;
  auto present = read_chunk_document(region_folder, cx, cz, document);
  if (!present || !*present) {
    trim_scratch(document);
    if (!present) return std::unexpected(present.error());
    return std::nullopt;
  }
  auto chunk = read_chunk(document, world_data_version);
  trim_scratch(document);
  if (!chunk) return std::unexpected(chunk.error());
  return std::optional<Chunk>(std::move(*chunk));
}

}  // namespace brask::worldmap
