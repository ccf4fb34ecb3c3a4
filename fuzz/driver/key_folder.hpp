#pragma once

// A folder with a protection key, for targets whose files hold sealed tokens: made once per
// process below the temporary folder and removed at exit.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shared/protect.hpp"

namespace brask::fuzz {

inline const std::filesystem::path& key_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "brask-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::path made(pattern);
    // Sealing once makes the key, so sealed values in the input can be opened or refused.
    if (!shared::protect("token", made)) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(key_folder(), ec);
    });
    return made;
  }();
  return folder;
}

}  // namespace brask::fuzz
