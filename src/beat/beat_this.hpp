#pragma once

// One analysis by the beat-tracking library: the library is checked against its digest, loaded
// from the checked copy, called once and unloaded; nothing of it stays behind.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "beat/analysis.hpp"
#include "beat/error.hpp"
#include "runtime_library/library.hpp"
#include "runtime_library/loaded_module.hpp"

namespace brask::beat {

// Runs before the analysis with the freshly loaded library (tests reach the stand-in's controls
// through it); may be empty.
using BeforeAnalysis = std::function<void(const runtime_library::LoadedModule&)>;

// Analyses the audio file at `path` (UTF-8 bytes, handed to the library as they are) and prints
// "code=<result code>" and the beat list on standard output. A file that is missing or is not
// the library the program was built for answers `Io` or `ChecksumMismatch`, a library that
// cannot be loaded or lacks an entry point `LibLoader`. A non-zero result code answers
// `LibLoader` with the code: the library did not analyse the file, so there is nothing to keep.
std::expected<BeatAnalysis, BeatThisError> analyse_with_library(
    const runtime_library::RuntimeLibrary& library, const std::filesystem::path& runtime_dir,
    const std::string& path, const BeforeAnalysis& before = {});

// The text a non-zero result code answers with.
std::string result_code_text(std::int32_t code);

}  // namespace brask::beat
