#pragma once

// A folder of the process's own for targets that read or write files, made once and removed at
// exit. It lies below /dev/shm when the machine has it: files there cost no disk writes, and the
// synced writes of atomic saves cost nothing, so a campaign is not held up by the disk.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brask::fuzz {

inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0) {
      base = std::filesystem::temp_directory_path();
    }
    std::string pattern = (base / "brask-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_folder(), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace brask::fuzz
