#pragma once

// The C interface of the beat-tracking library, as the launcher calls it and as the in-tree
// stand-in implements it. Records have natural alignment on x86-64 (sizes and offsets checked
// below) and are zeroed by the caller. The result's arrays belong to the library and stay valid
// until the result is destroyed; a pointer may be null only with a count of 0.

#include <cstddef>
#include <cstdint>

extern "C" {

// The audio file's path: UTF-8 bytes without terminator.
struct BeatThisPath {
  const char* bytes;
  std::uint64_t length;
};

struct BeatThisResult {
  const float* beats;
  std::uint64_t beats_count;
  const float* downbeats;
  std::uint64_t downbeats_count;
  const std::uint64_t* mel_shape;
  std::uint64_t mel_shape_count;
  const float* mel_data;
  std::uint64_t mel_data_count;
  const float* beat_logits;
  std::uint64_t beat_logits_count;
  const float* downbeat_logits;
  std::uint64_t downbeat_logits_count;
};

// The entry points, looked up by these names. The handle written by `parse_audio_file` is
// given back to `beat_analysis_destroy`, which frees the result's arrays.
using BeatThisParseFn = std::int32_t (*)(const BeatThisPath* path, BeatThisResult* result,
                                         void** handle);
using BeatThisDestroyFn = std::int32_t (*)(void* handle);

}  // extern "C"

namespace brask::beat {

inline constexpr const char* kParseAudioFile = "parse_audio_file";
inline constexpr const char* kBeatAnalysisDestroy = "beat_analysis_destroy";

static_assert(sizeof(BeatThisPath) == 16 && offsetof(BeatThisPath, length) == 8);
static_assert(sizeof(BeatThisResult) == 96);
static_assert(offsetof(BeatThisResult, beats) == 0 && offsetof(BeatThisResult, beats_count) == 8);
static_assert(offsetof(BeatThisResult, downbeats) == 16 &&
              offsetof(BeatThisResult, downbeats_count) == 24);
static_assert(offsetof(BeatThisResult, mel_shape) == 32 &&
              offsetof(BeatThisResult, mel_shape_count) == 40);
static_assert(offsetof(BeatThisResult, mel_data) == 48 &&
              offsetof(BeatThisResult, mel_data_count) == 56);
static_assert(offsetof(BeatThisResult, beat_logits) == 64 &&
              offsetof(BeatThisResult, beat_logits_count) == 72);
static_assert(offsetof(BeatThisResult, downbeat_logits) == 80 &&
              offsetof(BeatThisResult, downbeat_logits_count) == 88);

}  // namespace brask::beat
