#pragma once

// Audio fixtures made in the tests: a click track written as a 16-bit PCM WAV file.

#include <filesystem>
#include <string>

namespace brask::testing {

struct ClickTrack {
  double bpm = 120;
  double seconds = 10;
  // When the first click sounds.
  double first_click = 0.25;
  int sample_rate = 44100;
  int channels = 2;
};

// The WAV file's bytes: silence with a short decaying 1 kHz click on every beat.
std::string click_track_wav(const ClickTrack& track);

void write_click_track(const std::filesystem::path& file, const ClickTrack& track);

}  // namespace brask::testing
