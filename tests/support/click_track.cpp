/*
 * Builds a click track as WAV bytes in memory: a 44-byte RIFF header, then one 16-bit
 * little-endian sample per channel for each frame, with every channel carrying the same value.
 * write_click_track writes those bytes to a file unchanged.
 */
#include "support/click_track.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>

namespace brask::testing {
namespace {

// Appends the low `bytes` bytes of `value`, least significant first; 16 with 4 bytes gives 10 00
// 00 00.
void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string click_track_wav(const ClickTrack& track) {
  // The fraction is dropped; the defaults give 10 × 44100 = 441000 frames, so 441000 × 2 × 2 =
  // 1764000 data bytes.
  const auto frames = static_cast<std::uint32_t>(track.seconds * track.sample_rate);
  const auto channels = static_cast<std::uint32_t>(track.channels);
  const std::uint32_t data_bytes = frames * channels * 2;
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // Counts every byte after this field: the 36 header bytes left plus the data.
  put(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put(out, 16, 4);
  put(out, 1, 2);  // PCM
  put(out, channels, 2);
  put(out, static_cast<std::uint32_t>(track.sample_rate), 4);
  put(out, static_cast<std::uint32_t>(track.sample_rate) * channels * 2, 4);
  put(out, channels * 2, 2);
  put(out, 16, 2);
  out += "data";
  put(out, data_bytes, 4);

  // At 120 bpm a beat falls every 0.5 s.
  const double period = 60.0 / track.bpm;
  const double click_length = 0.01;
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    double t = static_cast<double>(frame) / track.sample_rate;
    double since = t - track.first_click;
    double value = 0;
    if (since >= 0) {
      // Time into the current beat: t = 0.755 gives since 0.505 and in_click 0.005, inside a
      // click.
      double in_click = std::fmod(since, period);
      if (in_click < click_length) {
        // The 2 ms decay brings the click to e^-5, under 1%, by its 10 ms end.
        value =
            0.8 * std::exp(-in_click / 0.002) * std::sin(2 * std::numbers::pi * 1000 * in_click);
      }
    }
    // |value| stays at most 0.8, so the product fits in int16.
    auto sample = static_cast<std::int16_t>(std::lround(value * 32767));
    for (std::uint32_t c = 0; c < channels; ++c) put(out, static_cast<std::uint16_t>(sample), 2);
  }
  return out;
}

void write_click_track(const std::filesystem::path& file, const ClickTrack& track) {
  std::ofstream(file, std::ios::binary) << click_track_wav(track);
}

}  // namespace brask::testing
