#pragma once

// The room library's file: where it lies under `runtime`, the digest built into the program,
// and where it is downloaded from.

#include "runtime_library/library.hpp"

namespace brask::multiplayer {

// The lower-case hexadecimal SHA-256 of the library this program loads, written by the build
// (the in-tree stand-in's, unless the build names a release's digest).
extern const char kQuorrelLibrarySha256[];

inline constexpr const char* kQuorrelFileName = "brask_quorrel_x86_64-pc-windows-msvc.dll";
inline constexpr const char* kQuorrelFolder = "brask-quorrel";
// The maker's download host, the first source of the library.
inline constexpr const char* kQuorrelDownloadsEndpoint = "quorrel_downloads";
inline constexpr const char* kQuorrelDownloadsAddress = "https://download.tarvex.app";

// The library as released: file, folder, digest, its two sources in order, the size of the
// download (8,448,512 bytes at most) and its progress period (50 ms).
runtime_library::RuntimeLibrary quorrel_library();

}  // namespace brask::multiplayer
