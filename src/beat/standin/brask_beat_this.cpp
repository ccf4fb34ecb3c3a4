// The stand-in beat-tracking library: the library's C interface doing plain, honest work. The
// audio is decoded by libsndfile (WAV, FLAC, Ogg Vorbis, Opus, MP3, ...) and mixed to one
// channel, and beats are found by an onset detector (onset.hpp); the mel spectrogram and the
// logits are the detector's own. Results are heap records counted until they are given back.
// The entry points named "beat_this_test_*" are the tests' controls.

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "beat/beat_interface.hpp"
#include "beat/standin/onset.hpp"
#include "beat/standin/test_controls.hpp"

#define BEAT_THIS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace brask::beat::standin;

struct Controls {
  std::mutex mutex;
  std::int32_t next_code = 0;
  std::uint32_t next_flags = 0;
};

Controls& controls() {
  static Controls instance;
  return instance;
}

std::atomic<std::int64_t> outstanding{0};

struct Audio {
  std::vector<float> samples;
  int sample_rate = 0;
};

// The file's frames mixed to one channel; nothing when it cannot be opened or read as audio.
bool decode(const std::string& path, Audio& audio) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return false;
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(file);
    return false;
  }
  audio.sample_rate = info.samplerate;
  const auto channels = static_cast<size_t>(info.channels);
  std::vector<float> block(4096 * channels);
  for (;;) {
    sf_count_t read = sf_readf_float(file, block.data(), 4096);
    if (read <= 0) break;
    for (sf_count_t frame = 0; frame < read; ++frame) {
      float sum = 0;
      for (size_t c = 0; c < channels; ++c) sum += block[static_cast<size_t>(frame) * channels + c];
      audio.samples.push_back(sum / static_cast<float>(channels));
    }
  }
  bool read_whole = sf_error(file) == SF_ERR_NO_ERROR;
  sf_close(file);
  return read_whole && !audio.samples.empty();
}

// What a result points into; the handle the caller gives back.
struct Result {
  OnsetAnalysis analysis;
};

void fill(BeatThisResult& out, const OnsetAnalysis& analysis) {
  out.beats = analysis.beats.data();
  out.beats_count = analysis.beats.size();
  out.downbeats = analysis.downbeats.data();
  out.downbeats_count = analysis.downbeats.size();
  out.mel_shape = analysis.mel_shape.data();
  out.mel_shape_count = analysis.mel_shape.size();
  out.mel_data = analysis.mel.data();
  out.mel_data_count = analysis.mel.size();
  out.beat_logits = analysis.beat_logits.data();
  out.beat_logits_count = analysis.beat_logits.size();
  out.downbeat_logits = analysis.downbeat_logits.data();
  out.downbeat_logits_count = analysis.downbeat_logits.size();
}

}  // namespace

BEAT_THIS_EXPORT std::int32_t parse_audio_file(const BeatThisPath* path, BeatThisResult* result,
                                               void** handle) {
  if (!path || !result || !handle || (!path->bytes && path->length > 0)) return kInvalidArgument;
  std::int32_t code = 0;
  std::uint32_t flags = 0;
  {
    auto& c = controls();
    std::lock_guard lock(c.mutex);
    code = std::exchange(c.next_code, 0);
    flags = std::exchange(c.next_flags, 0);
  }
  if (code != 0) return code;

  Audio audio;
  std::string file = path->bytes ? std::string(path->bytes, path->length) : std::string();
  if (file.find('\0') != std::string::npos || !decode(file, audio)) return kUnreadableAudio;
  auto* made = new (std::nothrow) Result{analyse_samples(audio.samples, audio.sample_rate)};
  if (!made) return kUnreadableAudio;
  if (flags & kTestNonFinite) {
    if (!made->analysis.beat_logits.empty()) {
      made->analysis.beat_logits[0] = std::numeric_limits<float>::quiet_NaN();
    }
    if (!made->analysis.downbeat_logits.empty()) {
      made->analysis.downbeat_logits[0] = std::numeric_limits<float>::infinity();
    }
  }
  fill(*result, made->analysis);
  *handle = made;
  ++outstanding;
  return 0;
}

BEAT_THIS_EXPORT std::int32_t beat_analysis_destroy(void* handle) {
  if (!handle) return kInvalidArgument;
  delete static_cast<Result*>(handle);
  --outstanding;
  return 0;
}

BEAT_THIS_EXPORT void beat_this_test_next(std::int32_t code, std::uint32_t flags) {
  auto& c = controls();
  std::lock_guard lock(c.mutex);
  c.next_code = code;
  c.next_flags = flags;
}

BEAT_THIS_EXPORT std::int64_t beat_this_test_outstanding() { return outstanding.load(); }
