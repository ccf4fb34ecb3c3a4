#pragma once

// The stand-in's analysis: a log-mel spectrogram, its positive flux as the onset strength, the
// tempo from the strength's autocorrelation, and beats picked at the strength's peaks at most one
// per half period; every fourth beat is taken as a bar's first.

#include <cstdint>
#include <vector>

namespace brask::beat::standin {

struct OnsetAnalysis {
  std::vector<float> beats;  // seconds
  std::vector<float> downbeats;
  std::vector<std::uint64_t> mel_shape;  // frames, bands
  std::vector<float> mel;                // frame by frame
  std::vector<float> beat_logits;        // one per frame
  std::vector<float> downbeat_logits;
};

inline constexpr int kFramesPerSecond = 50;
inline constexpr int kMelBands = 128;

// Analyses mono samples (any range; -1..1 for full scale) at `sample_rate`.
OnsetAnalysis analyse_samples(const std::vector<float>& samples, int sample_rate);

}  // namespace brask::beat::standin
