/*
 * Computes the CurseForge fingerprint, a streaming MurmurHash2 that skips white space bytes,
 * either for bytes in memory or for a file. Murmur2 needs the count of kept bytes when it is
 * built. Both entry points therefore count first with counted_bytes, then feed the same bytes
 * through add_all and call finish once.
 */
#include "content/fingerprint.hpp"

#include "shared/files.hpp"

namespace brask::content {
namespace {

constexpr std::uint32_t kMultiplier = 0x5bd1e995;

bool is_skipped(char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

std::uint32_t counted_bytes(std::string_view bytes) {
  std::uint32_t n = 0;
  for (char c : bytes) n += is_skipped(c) ? 0 : 1;
  return n;
}

// MurmurHash2 fed piece by piece, once the number of bytes it will take is known.
class Murmur2 {
 public:
  // length must equal the number of bytes later fed through add_all. If it does not, the hash
  // comes out different and no error is raised.
  explicit Murmur2(std::uint32_t length) : hash_(1u ^ length) {}

  // The bytes that count, in order.
  void add_all(std::string_view bytes) {
    for (char c : bytes) {
      if (!is_skipped(c)) add(static_cast<unsigned char>(c));
    }
  }

  std::uint32_t finish() {
    // One to three leftover bytes are mixed in here. With 5 counted bytes, the first four went
    // through add as a block and the fifth is taken here.
    if (filled_ > 0) hash_ = (hash_ ^ block_) * kMultiplier;
    hash_ ^= hash_ >> 13;
    hash_ *= kMultiplier;
    hash_ ^= hash_ >> 15;
    return hash_;
  }

 private:
  void add(unsigned char byte) {
    // Bytes fill the block lowest first, so the first byte of each group of four ends up in the
    // low 8 bits.
    block_ |= static_cast<std::uint32_t>(byte) << (8 * filled_);
    if (++filled_ < 4) return;
    std::uint32_t k = block_ * kMultiplier;
    k ^= k >> 24;
    k *= kMultiplier;
    hash_ = (hash_ * kMultiplier) ^ k;
    block_ = 0;
    filled_ = 0;
  }

  std::uint32_t hash_;
  // block_ gathers up to four bytes and filled_ stays between 0 and 3 between calls.
  std::uint32_t block_ = 0;
  int filled_ = 0;
};

}  // namespace

std::uint32_t curseforge_fingerprint(std::string_view bytes) {
  Murmur2 hash(counted_bytes(bytes));
  hash.add_all(bytes);
  return hash.finish();
}

std::expected<std::uint32_t, std::error_code> fingerprint_file(const std::filesystem::path& path) {
  std::uint32_t length = 0;
  auto counted = shared::read_in_pieces(path, [&](std::string_view piece) {
    length += counted_bytes(piece);
    return std::expected<void, std::error_code>();
  });
  if (!counted) return std::unexpected(counted.error());
  Murmur2 hash(length);
  // The second reading must yield the same content as the first. An error from either reading is
  // returned as it is.
  auto hashed = shared::read_in_pieces(path, [&](std::string_view piece) {
    hash.add_all(piece);
    return std::expected<void, std::error_code>();
  });
  if (!hashed) return std::unexpected(hashed.error());
  return hash.finish();
}

}  // namespace brask::content
