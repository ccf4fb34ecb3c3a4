// The beat analysis's figures, each printed as seconds on the last line of its run:
//   bench_beat hit <folder> <audio seconds> <rounds>   median time of an analysis answered from
//                                                      the cache (library and audio hashed, the
//                                                      cache read), after one that filled it
//   bench_beat floats <folder> <count> <rounds>        median time to write an analysis of that
//                                                      many floats to its cache file and read it
//   bench_beat analyse <folder> <audio seconds>        one analysis of a click track by the
//                                                      stand-in library (decoding included)
//   bench_beat wav <file> <audio seconds>              writes the click track the others use
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "beat/beat_this.hpp"
#include "beat/parse_audio.hpp"
#include "beat/plugin.hpp"
#include "support/click_track.hpp"

namespace {

using namespace brask;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Places {
  std::filesystem::path runtime, cache, audio;
};

// The stand-in in its place, and a click track of `seconds`.
Places prepare(const std::filesystem::path& folder, double seconds,
               const runtime_library::RuntimeLibrary& library) {
  Places places{folder / "runtime", folder / "cache", folder / "audio.wav"};
  std::filesystem::create_directories(library.folder_path(places.runtime));
  std::filesystem::copy_file(BRASK_BEAT_THIS_STANDIN, library.file(places.runtime),
                             std::filesystem::copy_options::overwrite_existing);
  testing::write_click_track(places.audio, {.seconds = seconds});
  return places;
}

int hit(const std::filesystem::path& folder, double seconds, int rounds) {
  shell::App app;
  shell::Context call{app, {}, nullptr};
  beat::BeatPluginState state;
  auto places = prepare(folder, seconds, state.library);
  std::fprintf(stderr, "bench: audio of %.1f MB\n",
               static_cast<double>(std::filesystem::file_size(places.audio)) / 1e6);
  if (!beat::parse_audio_file(state, call, places.runtime, places.cache, places.audio.string())) {
    return 1;
  }
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    auto analysis =
        beat::parse_audio_file(state, call, places.runtime, places.cache, places.audio.string());
    times.push_back(seconds_since(start));
    if (!analysis) return 1;
  }
  std::printf("%.6f\n", median(times));
  return 0;
}

int floats(const std::filesystem::path& folder, size_t count, int rounds) {
  beat::BeatAnalysis analysis;
  std::mt19937 random(1);
  std::normal_distribution<float> values(0, 3);
  analysis.mel.shape = {count / 128, 128};
  for (size_t i = 0; i < count; ++i) analysis.mel.data.push_back(values(random));
  auto file = beat::analysis_cache_file(folder, "floats");
  std::vector<double> times, texts, writes, reads;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    beat::write_cached_analysis(file, analysis);
    auto written = Clock::now();
    auto back = beat::read_cached_analysis(file);
    times.push_back(seconds_since(start));
    reads.push_back(seconds_since(written));
    if (!back || back->mel.data.size() != count) return 1;
    auto text_start = Clock::now();
    auto text = beat::beat_analysis_text(analysis);
    texts.push_back(seconds_since(text_start));
    writes.push_back(std::chrono::duration<double>(written - start).count());
  }
  std::fprintf(stderr, "bench: text %.1f ms, text and file %.1f ms, file read and parsed %.1f ms\n",
               median(texts) * 1000, median(writes) * 1000, median(reads) * 1000);
  std::fprintf(stderr, "bench: cache file of %.1f MB\n",
               static_cast<double>(std::filesystem::file_size(file)) / 1e6);
  std::printf("%.6f\n", median(times));
  return 0;
}

int analyse(const std::filesystem::path& folder, double seconds) {
  auto library = beat::beat_this_library();
  auto places = prepare(folder, seconds, library);
  auto start = Clock::now();
  auto analysis = beat::analyse_with_library(library, places.runtime, places.audio.string());
  double took = seconds_since(start);
  if (!analysis) return 1;
  std::fprintf(stderr, "bench: %zu beats, mel of %zu values\n", analysis->beats.size(),
               analysis->mel.data.size());
  std::printf("%.6f\n", took);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::string mode = argv[1];
  std::filesystem::path folder = argv[2];
  if (mode == "hit" && argc == 5) return hit(folder, std::stod(argv[3]), std::stoi(argv[4]));
  if (mode == "floats" && argc == 5) return floats(folder, std::stoul(argv[3]), std::stoi(argv[4]));
  if (mode == "analyse") return analyse(folder, std::stod(argv[3]));
  if (mode == "wav") {
    brask::testing::write_click_track(folder, {.seconds = std::stod(argv[3])});
    return 0;
  }
  return 2;
}
