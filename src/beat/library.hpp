#pragma once

// The beat-tracking library's file: where it lies under `runtime`, the digest built into the
// program, and where it is downloaded from.

#include "runtime_library/library.hpp"

namespace brask::beat {

// The lower-case hexadecimal SHA-256 of the library this program loads, written by the build
// (the in-tree stand-in's, unless the build names a release's digest).
extern const char kBeatThisLibrarySha256[];

inline constexpr const char* kBeatThisFileName = "beat_this_ffi_x86_64-pc-windows-msvc.dll";
inline constexpr const char* kBeatThisFolder = "beat-this";

// The library as released: file, folder, digest, its one source, no announced size, and its
// progress period (100 ms).
runtime_library::RuntimeLibrary beat_this_library();

}  // namespace brask::beat
