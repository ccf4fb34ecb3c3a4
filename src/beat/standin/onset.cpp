/*
 * Turns mono samples into frames of log-mel energies at 50 per second, sums each frame's rise over
 * the previous one into an onset strength, and standardises that strength (and its bass-only
 * version) as the beat and downbeat logits. The beat period is the autocorrelation lag that scores
 * best between 60 and 200 bpm; peaks of the strength become beat candidates, and candidates closer
 * than half a period are merged, keeping the stronger. analyse_samples calls the helpers in that
 * order, and log_mel passes its power-of-two window size on to the FFT and the mel filters.
 */
#include "beat/standin/onset.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

namespace brask::beat::standin {
namespace {

constexpr double kMinFrequency = 30;
constexpr double kMaxFrequency = 11000;
constexpr double kMinTempo = 60;
constexpr double kMaxTempo = 200;
constexpr int kBeatsPerBar = 4;
// Bands below this one carry the bass, whose onsets mark the bars more than the rest.
constexpr int kBassBands = 24;

// An in-place radix-2 FFT; the size is a power of two.
void fft(std::vector<std::complex<float>>& data) {
  const size_t n = data.size();
  // Bit-reversal permutation: j holds i with its bits reversed, updated by carrying from the top
  // bit down, and swapping only when i < j moves each pair once.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  // Butterflies over blocks of doubling length, with the twiddle w stepping by exp(-2πi/length);
  // the forward transform, without scaling.
  for (size_t length = 2; length <= n; length <<= 1) {
    double angle = -2 * std::numbers::pi / static_cast<double>(length);
    std::complex<float> step(static_cast<float>(std::cos(angle)),
                             static_cast<float>(std::sin(angle)));
    for (size_t start = 0; start < n; start += length) {
      std::complex<float> w(1);
      for (size_t k = 0; k < length / 2; ++k) {
        auto even = data[start + k];
        auto odd = data[start + k + length / 2] * w;
        data[start + k] = even + odd;
        data[start + k + length / 2] = even - odd;
        w *= step;
      }
    }
  }
}

// The mel scale 2595·log10(1 + f/700); from_mel is its exact inverse.
double to_mel(double hz) { return 2595 * std::log10(1 + hz / 700); }
double from_mel(double mel) { return 700 * (std::pow(10, mel / 2595) - 1); }

struct Weight {
  size_t bin;
  float weight;
};

// Triangular filters evenly spaced on the mel scale.
std::vector<std::vector<Weight>> mel_filters(size_t fft_size, int sample_rate) {
  // The top edge is capped at half the sample rate: at 16000 Hz it is 8000 Hz, not 11000.
  const double top = std::min(kMaxFrequency, sample_rate / 2.0);
  const double low = to_mel(kMinFrequency), high = to_mel(top);
  // kMelBands + 2 edges: band b rises from edge b to b+1 and falls to b+2, so neighbouring bands
  // overlap by half.
  std::vector<double> edges(kMelBands + 2);
  for (size_t i = 0; i < edges.size(); ++i) {
    edges[i] = from_mel(low + (high - low) * static_cast<double>(i) / (kMelBands + 1));
  }
  const double bin_hz = static_cast<double>(sample_rate) / static_cast<double>(fft_size);
  std::vector<std::vector<Weight>> filters(kMelBands);
  for (int band = 0; band < kMelBands; ++band) {
    double left = edges[band], centre = edges[band + 1], right = edges[band + 2];
    for (size_t bin = 0; bin <= fft_size / 2; ++bin) {
      double hz = static_cast<double>(bin) * bin_hz;
      // The weight rises to 1 at the centre and falls to 0 at the right edge; bins outside give
      // weight ≤ 0 and are left out, so each band lists only its nonzero bins.
      double weight =
          hz <= centre ? (hz - left) / (centre - left) : (right - hz) / (right - centre);
      if (weight > 0) filters[band].push_back({bin, static_cast<float>(weight)});
    }
  }
  return filters;
}

// Centred frames, `hop` apart, of log-compressed mel energies.
std::vector<float> log_mel(const std::vector<float>& samples, int sample_rate, size_t hop,
                           size_t frames) {
  // The window is the smallest power of two at least twice the hop, as the FFT needs: at 44100 Hz
  // the hop is 882 samples and the window 2048.
  size_t fft_size = 1;
  while (fft_size < 2 * hop) fft_size <<= 1;
  std::vector<float> window(fft_size);
  for (size_t i = 0; i < fft_size; ++i) {
    // Hann window, zero at the first sample.
    window[i] =
        static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                                static_cast<double>(fft_size)));
  }
  const auto filters = mel_filters(fft_size, sample_rate);
  std::vector<float> mel(frames * kMelBands);
  std::vector<std::complex<float>> buffer(fft_size);
  std::vector<float> power(fft_size / 2 + 1);
  const auto half = static_cast<std::int64_t>(fft_size / 2);
  for (size_t frame = 0; frame < frames; ++frame) {
    // Frames are centred on frame * hop, so the first starts half a window before the audio;
    // positions outside the samples read as zero.
    const auto start = static_cast<std::int64_t>(frame * hop) - half;
    for (size_t i = 0; i < fft_size; ++i) {
      auto at = start + static_cast<std::int64_t>(i);
      float sample = at >= 0 && at < static_cast<std::int64_t>(samples.size()) ? samples[at] : 0.0f;
      buffer[i] = sample * window[i];
    }
    fft(buffer);
    for (size_t bin = 0; bin < power.size(); ++bin) {
      power[bin] = std::norm(buffer[bin]) / static_cast<float>(fft_size);
    }
    for (int band = 0; band < kMelBands; ++band) {
      float energy = 0;
      for (const auto& [bin, weight] : filters[band]) energy += weight * power[bin];
      // log1p keeps silence at exactly 0 and compresses loud bands; the factor 1000 sets where the
      // curve turns from linear to logarithmic.
      mel[frame * kMelBands + band] = std::log1p(1000 * energy);
    }
  }
  return mel;
}

// The positive change of the bands from `first` to `last` from one frame to the next.
std::vector<float> flux(const std::vector<float>& mel, size_t frames, int first, int last) {
  std::vector<float> out(frames, 0.0f);
  // Frame 0 has no previous frame and keeps a flux of 0.
  for (size_t frame = 1; frame < frames; ++frame) {
    float sum = 0;
    for (int band = first; band < last; ++band) {
      sum += std::max(0.0f, mel[frame * kMelBands + band] - mel[(frame - 1) * kMelBands + band]);
    }
    out[frame] = sum;
  }
  return out;
}

// The values less their mean, over their spread: how far each frame stands out.
std::vector<float> standardised(const std::vector<float>& values) {
  if (values.empty()) return {};
  double mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
  double spread = 0;
  for (float v : values) spread += (v - mean) * (v - mean);
  spread = std::sqrt(spread / values.size());
  std::vector<float> out(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // A constant input has no spread and gives all zeros instead of dividing by zero.
    out[i] = spread > 0 ? static_cast<float>((values[i] - mean) / spread) : 0.0f;
  }
  return out;
}

// The beat period in frames: the lag of the strongest autocorrelation within the tempo range.
size_t beat_period(const std::vector<float>& strength) {
  // At 50 frames per second, 200 bpm is a 15-frame lag and 60 bpm a 50-frame lag.
  const auto shortest = static_cast<size_t>(60.0 * kFramesPerSecond / kMaxTempo);
  const auto longest = static_cast<size_t>(60.0 * kFramesPerSecond / kMinTempo);
  size_t best = 0;
  double best_score = 0;
  for (size_t lag = shortest; lag <= longest && lag < strength.size(); ++lag) {
    double score = 0;
    for (size_t i = lag; i < strength.size(); ++i) score += strength[i] * strength[i - lag];
    // Dividing by the number of products keeps long lags from losing only because they sum fewer
    // terms.
    score /= static_cast<double>(strength.size() - lag);
    if (score > best_score) {
      best_score = score;
      best = lag;
    }
  }
  // 0 when no lag scores above zero, or when the strength is shorter than the shortest lag.
  return best;
}

// Frames that are the largest within three frames either side and stand out from the second
// around them.
std::vector<size_t> peaks(const std::vector<float>& strength) {
  // kAround is 25 frames, half a second each side of the frame.
  constexpr size_t kNear = 3, kAround = kFramesPerSecond / 2;
  std::vector<size_t> out;
  for (size_t i = 0; i < strength.size(); ++i) {
    size_t from = i >= kAround ? i - kAround : 0, to = std::min(strength.size(), i + kAround + 1);
    double mean = 0;
    bool largest = true;
    for (size_t j = from; j < to; ++j) {
      mean += strength[j];
      // An equal value earlier in the neighbourhood wins, so a flat top yields only its first
      // frame.
      if (j + kNear >= i && j <= i + kNear &&
          (strength[j] > strength[i] || (strength[j] == strength[i] && j < i))) {
        largest = false;
      }
    }
    mean /= static_cast<double>(to - from);
    // The peak must also exceed 1.5 times the window's mean, which includes the peak itself.
    if (largest && strength[i] > 0 && strength[i] > 1.5 * mean) out.push_back(i);
  }
  return out;
}

}  // namespace

OnsetAnalysis analyse_samples(const std::vector<float>& samples, int sample_rate) {
  OnsetAnalysis out;
  const size_t hop =
      std::max<size_t>(1, static_cast<size_t>(std::lround(sample_rate / double(kFramesPerSecond))));
  // The +1 counts the frame at sample 0: 10 s at 44100 Hz is 441000 / 882 + 1 = 501 frames.
  const size_t frames = samples.size() / hop + 1;
  out.mel = log_mel(samples, sample_rate, hop, frames);
  out.mel_shape = {frames, kMelBands};
  const auto strength = flux(out.mel, frames, 0, kMelBands);
  const auto bass = flux(out.mel, frames, 0, kBassBands);
  out.beat_logits = standardised(strength);
  out.downbeat_logits = standardised(bass);

  // Onsets closer than half a beat are one beat: the stronger stays.
  const size_t period = beat_period(strength);
  // With a period of 0 the spacing is 0 and no peaks merge; peaks arrive in increasing order, so
  // the subtraction below never wraps.
  const size_t spacing = period / 2;
  std::vector<size_t> kept;
  for (size_t frame : peaks(strength)) {
    if (!kept.empty() && frame - kept.back() < spacing) {
      if (strength[frame] > strength[kept.back()]) kept.back() = frame;
      continue;
    }
    kept.push_back(frame);
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    // A beat's time is its frame's centre sample over the rate: frame 25 at hop 882 and 44100 Hz
    // is 0.5 s.
    float seconds = static_cast<float>(kept[i] * hop) / static_cast<float>(sample_rate);
    out.beats.push_back(seconds);
    // Downbeats are simply every fourth kept beat counted from the first, with no bar detection.
    if (i % kBeatsPerBar == 0) out.downbeats.push_back(seconds);
  }
  return out;
}

}  // namespace brask::beat::standin
