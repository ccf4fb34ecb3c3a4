#pragma once

// A folder with a protection key, for targets whose files hold sealed tokens: made once per
// process inside the scratch folder.

#include <cstdlib>
#include <filesystem>

#include "scratch_folder.hpp"
#include "shared/protect.hpp"

namespace brask::fuzz {

inline const std::filesystem::path& key_folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path made = scratch_folder() / "key";
    std::filesystem::create_directories(made);
    // Sealing once makes the key, so sealed values in the input can be opened or refused.
    if (!shared::protect("token", made)) std::abort();
    return made;
  }();
  return folder;
}

}  // namespace brask::fuzz
