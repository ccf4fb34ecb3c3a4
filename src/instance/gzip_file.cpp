#include "instance/gzip_file.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace brask::instance {
namespace {

// Compressed files up to this size are read whole and inflated in one step, when their trailer
// announces at most kWholeInflated bytes; anything else is streamed.
constexpr std::size_t kWholeCompressed = 8u << 20;
constexpr std::size_t kWholeInflated = 32u << 20;
constexpr std::size_t kPiece = 256u << 10;

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* thread_decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

// Where the compressed bytes come from: memory, or a file read piece by piece.
class Source {
 public:
  explicit Source(std::string_view bytes) : bytes_(bytes) {}
  explicit Source(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(kPiece)) {}

  // The next piece; empty at the end. False on a read error.
  bool next(std::string_view& piece) {
    if (fd_ < 0) {
      piece = bytes_;
      bytes_ = {};
      return true;
    }
    for (;;) {
      ssize_t n = ::read(fd_, buffer_.get(), kPiece);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      piece = std::string_view(buffer_.get(), static_cast<std::size_t>(n));
      return true;
    }
  }

 private:
  std::string_view bytes_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
};

// zlib, member after member: a stream that ends is reset for the next member, if more input
// follows.
InflateOutcome stream_inflate(Source& source, std::size_t max_inflated,
                              const std::function<void(std::string_view)>& sink) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return InflateOutcome::Unreadable;
  struct End {
    z_stream* s;
    ~End() { inflateEnd(s); }
  } end{&stream};
  auto out = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
  std::size_t total = 0;
  bool in_member = false;  // a member has begun and not yet ended
  bool any_member = false;
  std::string_view piece;
  for (;;) {
    if (!source.next(piece)) return InflateOutcome::Unreadable;
    if (piece.empty()) break;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    while (stream.avail_in > 0) {
      if (!in_member) {
        if (any_member && inflateReset(&stream) != Z_OK) return InflateOutcome::Damaged;
        in_member = true;
        any_member = true;
      }
      stream.next_out = out.get();
      stream.avail_out = static_cast<uInt>(kPiece);
      uInt available = stream.avail_in;
      int rc = inflate(&stream, Z_NO_FLUSH);
      std::size_t produced = kPiece - stream.avail_out;
      bool stuck = rc == Z_BUF_ERROR && produced == 0 && stream.avail_in == available;
      if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || stuck) {
        return InflateOutcome::Damaged;
      }
      total += produced;
      if (total > max_inflated) return InflateOutcome::TooLarge;
      if (produced > 0) sink(std::string_view(reinterpret_cast<char*>(out.get()), produced));
      if (rc == Z_STREAM_END) in_member = false;
    }
  }
  if (!any_member || in_member) return InflateOutcome::Damaged;
  return InflateOutcome::Done;
}

// libdeflate on the whole file, when it is one member whose trailer tells its size truly;
// nullopt sends the bytes to the streaming path.
std::optional<InflateOutcome> whole_inflate(std::string_view bytes, std::size_t max_inflated,
                                            const std::function<void(std::string_view)>& sink) {
  if (bytes.size() < 18) return std::nullopt;
  std::uint32_t announced = 0;
  const auto* tail = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
  announced = std::uint32_t{tail[0]} | std::uint32_t{tail[1]} << 8 | std::uint32_t{tail[2]} << 16 |
              std::uint32_t{tail[3]} << 24;
  if (announced > kWholeInflated || announced > max_inflated) return std::nullopt;
  libdeflate_decompressor* decompressor = thread_decompressor();
  if (!decompressor) return std::nullopt;
  // One byte more than announced, so that a trailer that understates the size fails here.
  std::size_t room = std::size_t{announced} + 1;
  auto out = std::make_unique_for_overwrite<char[]>(room);
  std::size_t used_in = 0, produced = 0;
  auto rc = libdeflate_gzip_decompress_ex(decompressor, bytes.data(), bytes.size(), out.get(), room,
                                          &used_in, &produced);
  if (rc == LIBDEFLATE_BAD_DATA) return InflateOutcome::Damaged;
  if (rc != LIBDEFLATE_SUCCESS || used_in != bytes.size() || produced != announced) {
    return std::nullopt;
  }
  sink(std::string_view(out.get(), produced));
  return InflateOutcome::Done;
}

}  // namespace

InflateOutcome inflate_gzip_bytes(std::string_view bytes, std::size_t max_inflated,
                                  const std::function<void(std::string_view)>& sink) {
  if (auto done = whole_inflate(bytes, max_inflated, sink)) return *done;
  Source source(bytes);
  return stream_inflate(source, max_inflated, sink);
}

InflateOutcome inflate_gzip_file(const std::filesystem::path& path, std::size_t max_inflated,
                                 const std::function<void(std::string_view)>& sink) {
  // Non-blocking, so that a pipe put in a log's place is refused rather than waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return InflateOutcome::Unreadable;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return InflateOutcome::Unreadable;
  auto size = static_cast<std::size_t>(st.st_size);
  if (size <= kWholeCompressed) {
    auto bytes = std::make_unique_for_overwrite<char[]>(size + 1);
    std::size_t got = 0;
    // Read to the end (one byte of room more), so that a file that grew is streamed instead.
    while (got <= size) {
      ssize_t n = ::read(fd, bytes.get() + got, size + 1 - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return InflateOutcome::Unreadable;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got <= size)
      return inflate_gzip_bytes(std::string_view(bytes.get(), got), max_inflated, sink);
    if (::lseek(fd, 0, SEEK_SET) != 0) return InflateOutcome::Unreadable;
  }
  Source source(fd);
  return stream_inflate(source, max_inflated, sink);
}

}  // namespace brask::instance
