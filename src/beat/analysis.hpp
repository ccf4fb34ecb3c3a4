#pragma once

// The result of one beat analysis and its JSON form, shared by the cache file and the command's
// answer: compact, every f32 in the shortest decimal form that reads back to the same value, and
// a value that is not finite written as null (which then does not read back, so such a result is
// never served from the cache).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.hpp"

namespace brask::beat {

struct Tensor {
  std::vector<std::uint64_t> shape;
  std::vector<float> data;

  bool operator==(const Tensor&) const = default;
};

struct BeatAnalysis {
  std::vector<float> beats;
  std::vector<float> downbeats;
  Tensor mel;
  std::vector<float> beat_logits;
  std::vector<float> downbeat_logits;

  bool operator==(const BeatAnalysis&) const = default;
};

// The compact JSON text: {"beats":[...],"downbeats":[...],"mel":{"shape":[...],"data":[...]},
// "beat_logits":[...],"downbeat_logits":[...]}.
std::string beat_analysis_text(const BeatAnalysis& analysis);

// The same record as a JSON value for an answer: each f32 becomes the double its shortest
// decimal form names, so the answer is written with the same digits as the cache.
Json beat_analysis_json(const BeatAnalysis& analysis);

// Reads the JSON form: all five keys of the analysis and both of the tensor are required, other
// keys are skipped, a key given twice or anything after the value is refused, and each record
// may also be an array of its values in key order. Nothing when the text does not read; a cache
// that does not read is analysed again, so why is not kept.
std::optional<BeatAnalysis> read_beat_analysis(std::string_view text);

// The shortest decimal form of `value` that reads back to it ("0.5", "1", "1e-07"); "NaN",
// "inf" and "-inf" for values that are not finite.
std::string shortest_float_text(float value);

}  // namespace brask::beat
