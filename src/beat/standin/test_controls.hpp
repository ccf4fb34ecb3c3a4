#pragma once

// The test controls of the stand-in beat-tracking library: entry points that only the stand-in
// exports, which tests look up in the loaded module beside the library's own (through
// `BeatPluginState::before_analysis`, as the library is loaded anew for every analysis). They
// act on the copy of the library they are looked up in.

#include <cstdint>

extern "C" {

// The next `parse_audio_file` answers `code` without analysing anything when it is not 0, and
// with `flags` shapes what an analysis answers (kTestNonFinite).
using BeatThisTestNextFn = void (*)(std::int32_t code, std::uint32_t flags);
// What `parse_audio_file` handed out and `beat_analysis_destroy` has not given back yet.
using BeatThisTestOutstandingFn = std::int64_t (*)();

}  // extern "C"

namespace brask::beat::standin {

inline constexpr const char* kTestNext = "beat_this_test_next";
inline constexpr const char* kTestOutstanding = "beat_this_test_outstanding";

// The analysis's first beat logit becomes NaN and its first downbeat logit infinite.
inline constexpr std::uint32_t kTestNonFinite = 1;

// The stand-in's own result codes.
inline constexpr std::int32_t kInvalidArgument = 1;
// The file could not be opened or decoded as audio.
inline constexpr std::int32_t kUnreadableAudio = 2;

}  // namespace brask::beat::standin
