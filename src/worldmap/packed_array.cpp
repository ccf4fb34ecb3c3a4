/*
 * Decodes fixed-width unsigned entries, low bits first, from a borrowed vector of 64-bit words.
 * The constructor derives the width from the word and entry counts. get reads one entry and unpack
 * a whole span, in either layout: padded (64 / bits entries per word, high bits unused) or
 * compact, where entries run across word boundaries.
 */
#include "worldmap/packed_array.hpp"

#include <algorithm>

#include "worldmap/chunk.hpp"

namespace brask::worldmap {

bool is_compact_block_states(std::size_t words, std::int32_t data_version) {
  if (words == 0) return false;
  if (data_version < kPaddedBlockStatesVersion) return true;
  std::size_t bits = words / 64;
  // Example: 320 words give bits 5 and 64 % 5 = 4, so compact. 256 words give bits 4, where both
  // layouts coincide, so false. 342 words fail the equality.
  return bits > 0 && words == 64 * bits && 64 % bits != 0;
}

PackedArray::PackedArray(const std::vector<std::uint64_t>& words, std::uint32_t entries,
                         bool compact)
    : words_(words),
      bits_(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(static_cast<std::uint64_t>(words.size()) * 64 / entries, 65))) {
  if (bits_ == 0 || bits_ > 64) return;
  mask_ = bits_ == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits_) - 1;
  per_word_ = 64 / bits_;
  straddles_ = compact;
}

std::optional<std::uint64_t> PackedArray::get(std::uint32_t index) const {
  if (bits_ == 0) return 0;
  if (bits_ > 64) return std::nullopt;
  if (straddles_) {
    std::uint64_t bit = static_cast<std::uint64_t>(index) * bits_;
    std::uint64_t word = bit / 64, shift = bit % 64;
    if (word >= words_.size()) return std::nullopt;
    std::uint64_t value = words_[word] >> shift;
    // Only an entry crossing into the next word gets here, so shift is above 0 and 64 - shift
    // stays a legal count: bits 5, index 12 starts at bit 60.
    if (shift + bits_ > 64) {
      if (word + 1 >= words_.size()) return std::nullopt;
      value |= words_[word + 1] << (64 - shift);
    }
    return value & mask_;
  }
  std::uint32_t word = index / per_word_;
  if (word >= words_.size()) return std::nullopt;
  return words_[word] >> ((index % per_word_) * bits_) & mask_;
}

void PackedArray::unpack(std::span<std::uint32_t> out, std::uint64_t limit) const {
  auto keep = [&](std::uint64_t value) {
    return value < limit ? static_cast<std::uint32_t>(value) : kNoEntry;
  };
  if (bits_ == 0 || bits_ > 64) {
    std::fill(out.begin(), out.end(), bits_ == 0 ? keep(0) : kNoEntry);
    return;
  }
  if (straddles_) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      auto value = get(static_cast<std::uint32_t>(i));
      out[i] = value ? keep(*value) : kNoEntry;
    }
    return;
  }
  // Whole words first, then the entries of a last partly used word. Locals, so that the loop
  // keeps them in registers.
  const std::uint32_t bits = bits_, per_word = per_word_;
  const std::uint64_t mask = mask_;
  const std::uint64_t* words = words_.data();
  std::uint32_t* to = out.data();
  // Only words that out fills completely: 342 words at 12 per word for 4096 entries give 341,
  // leaving 4 entries for the last word.
  const std::size_t full = std::min(words_.size(), out.size() / per_word);
  std::size_t i = 0;
  auto take = [&](std::uint64_t& word) {
    std::uint64_t value = word & mask;
    to[i++] = value < limit ? static_cast<std::uint32_t>(value) : kNoEntry;
    word = bits < 64 ? word >> bits : 0;
  };
  for (std::size_t w = 0; w < full; ++w) {
    std::uint64_t word = words[w];
    for (std::uint32_t k = 0; k < per_word; ++k) take(word);
  }
  if (full < words_.size()) {
    std::uint64_t word = words[full];
    while (i < out.size()) take(word);
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(i), out.end(), kNoEntry);
}

}  // namespace brask::worldmap
