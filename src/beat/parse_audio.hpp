#pragma once

// The analysis command's body: the library checked (and downloaded again when altered), the
// audio file hashed, the cached analysis of the same content answered, otherwise the library
// run and its result cached.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "beat/analysis.hpp"
#include "beat/error.hpp"
#include "beat/plugin.hpp"
#include "runtime_library/library_download.hpp"

namespace brask::beat {

// The cache file of the audio content with this lower-case hexadecimal SHA-256.
std::filesystem::path analysis_cache_file(const std::filesystem::path& cache_dir,
                                          const std::string& sha256);

// The cached analysis in `file`; nothing when it is missing, unreadable or does not read.
std::optional<BeatAnalysis> read_cached_analysis(const std::filesystem::path& file);

// Writes the analysis to `file` (its folder made first), replacing it whole; failures are
// dropped, as a cache that cannot be written only means the next call analyses again.
void write_cached_analysis(const std::filesystem::path& file, const BeatAnalysis& analysis);

// The beat analysis of the audio file at `path`, with the library under `runtime_dir` and the
// cache under `cache_dir`. A library whose digest differs is downloaded again through the
// state's slot (`Io` when another download of it runs, `AllSourceFailed`, `Aborted` by a cancel,
// the call's stop or the exit).
std::expected<BeatAnalysis, BeatThisError> parse_audio_file(
    BeatPluginState& state, const shell::Context& call, const std::filesystem::path& runtime_dir,
    const std::filesystem::path& cache_dir, const std::string& path);

// The error of a library download that did not end with the file.
BeatThisError download_error(runtime_library::DownloadFailure failure);

}  // namespace brask::beat
