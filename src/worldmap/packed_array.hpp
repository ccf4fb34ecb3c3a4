#pragma once

// Entries packed into 64-bit words: a section's block states and biome cells.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brask::worldmap {

// A view of entries packed into 64-bit words, the bit width following from the array's length.
// Entries never straddle two words, except in the compact layout of older worlds.
class PackedArray {
 public:
  PackedArray(const std::vector<std::uint64_t>& words, std::uint32_t entries, bool compact = false);

  // The bit width (0 for an array too short to hold one bit per entry); above 64 the array
  // cannot be decoded.
  std::uint32_t bits() const { return bits_; }
  // The entry, or none beyond the array (or when it cannot be decoded).
  std::optional<std::uint64_t> get(std::uint32_t index) const;
  // Every entry at once into `out` (one per entry): those at or above `limit`, beyond the array
  // or undecodable become kNoEntry.
  void unpack(std::span<std::uint32_t> out, std::uint64_t limit) const;
  static constexpr std::uint32_t kNoEntry = 0xffffffff;

 private:
  const std::vector<std::uint64_t>& words_;
  std::uint32_t bits_;
  std::uint32_t per_word_ = 0;
  std::uint64_t mask_ = 0;
  bool straddles_ = false;
};

// Whether a block-state array uses the compact layout: a world before the padded layout, or
// exactly 64 × bits words where entries cannot fill the words evenly.
bool is_compact_block_states(std::size_t words, std::int32_t data_version);

}  // namespace brask::worldmap
