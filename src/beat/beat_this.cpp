/*
 * Checks the beat-tracking library file against its digest, loads it, looks up both entry points
 * and calls `parse_audio_file` once for the given path. The library's result arrays are copied
 * into an owned BeatAnalysis before the handle is passed to `beat_analysis_destroy`, because the
 * arrays are freed there. The result code and the beat list are printed on standard output
 * whatever the code is. Each failure is returned as a BeatThisError kind instead of an analysis.
 */
#include "beat/beat_this.hpp"

#include <fmt/format.h>

#include <span>

#include "beat/beat_interface.hpp"
#include "log/stdout.hpp"
#include "runtime_library/verified_file.hpp"

namespace brask::beat {
namespace {

using Kind = BeatThisError::Kind;

template <class T>
std::vector<T> copy_array(const T* data, std::uint64_t count) {
  // A null array reads as empty whatever its count says.
  if (!data || count == 0) return {};
  // The copy outlives the library's arrays, which the destroy call frees.
  return std::vector<T>(data, data + count);
}

BeatAnalysis copy_result(const BeatThisResult& raw) {
  BeatAnalysis out;
  out.beats = copy_array(raw.beats, raw.beats_count);
  out.downbeats = copy_array(raw.downbeats, raw.downbeats_count);
  out.mel.shape = copy_array(raw.mel_shape, raw.mel_shape_count);
  out.mel.data = copy_array(raw.mel_data, raw.mel_data_count);
  out.beat_logits = copy_array(raw.beat_logits, raw.beat_logits_count);
  out.downbeat_logits = copy_array(raw.downbeat_logits, raw.downbeat_logits_count);
  return out;
}

// "[0.5, 1.0, 1.5]": the beats as a list, each with a decimal point.
std::string beat_list_line(std::span<const float> beats) {
  std::string line = "[";
  for (size_t i = 0; i < beats.size(); ++i) {
    if (i) line += ", ";
    std::string text = shortest_float_text(beats[i]);
    // Leaves values that already have a fraction or exponent, and "NaN", "inf" and "-inf" (matched
    // by 'a' or 'f'), as they are; 2 becomes "2.0", while 0.5 and "1e-07" stay unchanged.
    if (text.find_first_of(".eEaf") == std::string::npos) text += ".0";
    line += text;
  }
  return line + "]";
}

// A digest mismatch carries no message; every other file error becomes Io with the error's text.
BeatThisError file_error(const runtime_library::LibraryFileError& error) {
  if (error.kind == runtime_library::LibraryFileError::Kind::ChecksumMismatch) {
    return BeatThisError::of(Kind::ChecksumMismatch);
  }
  return BeatThisError::of(Kind::Io, error.message);
}

}  // namespace

std::string result_code_text(std::int32_t code) {
  return fmt::format("parse_audio_file returned the error code {}", code);
}

std::expected<BeatAnalysis, BeatThisError> analyse_with_library(
    const runtime_library::RuntimeLibrary& library, const std::filesystem::path& runtime_dir,
    const std::string& path, const BeforeAnalysis& before) {
  auto verified = runtime_library::read_verified_library(library.file(runtime_dir), library.sha256);
  if (!verified) return std::unexpected(file_error(verified.error()));
  auto module = runtime_library::LoadedModule::load(*verified);
  if (!module) return std::unexpected(BeatThisError::of(Kind::LibLoader, module.error()));
  auto parse = (*module)->entry<BeatThisParseFn>(kParseAudioFile);
  if (!parse) return std::unexpected(BeatThisError::of(Kind::LibLoader, parse.error()));
  auto destroy = (*module)->entry<BeatThisDestroyFn>(kBeatAnalysisDestroy);
  if (!destroy) return std::unexpected(BeatThisError::of(Kind::LibLoader, destroy.error()));
  if (before) before(**module);

  BeatThisPath audio{path.data(), path.size()};
  // Zeroed, as the interface requires of the caller.
  BeatThisResult raw{};
  void* handle = nullptr;
  std::int32_t code = (*parse)(&audio, &raw, &handle);
  // The copy has to come before destroy, and it is made even when the code is non-zero, so the
  // printed list reflects whatever the library wrote.
  BeatAnalysis analysis = copy_result(raw);
  log::write_stdout_line(fmt::format("code={}", code));
  log::write_stdout_line(beat_list_line(analysis.beats));
  if (handle) (*destroy)(handle);
  // Checked only after destroy, so the library's arrays are freed on failure too.
  if (code != 0) return std::unexpected(BeatThisError::of(Kind::LibLoader, result_code_text(code)));
  return analysis;
}

}  // namespace brask::beat
